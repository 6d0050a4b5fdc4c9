// Pipe series: the outer diameter of a pipe of a material and nominal size,
// as the installation's table "管材系列.DB" lists them (plastic pipes by
// their de, metal pipes by the steel tube series).
#pragma once

#include <string>

#include "module/toolkit/strings.h"

inline constexpr const wchar_t* kNominalSizeParam = L"公称管径D_0(mm)";
inline constexpr const wchar_t* kOuterDiameterParam = L"管道外径D(mm)";
inline constexpr const wchar_t* kMaterialParam = L"材质";

// The series table of the suite folder the project uses.
std::wstring PipeSeriesPath();

// The outer diameter of a nominal size of the material; false when the
// series does not list the pair.
bool SeriesOuterDiameter(const std::wstring& material, double nominal, double& outer);
// The nominal size whose outer diameter (de) the material's series gives.
bool SeriesNominalSize(const std::wstring& material, double outer, double& nominal);

// The nominal size a de size stands for on a pipe of the material: the
// material's own series row, else the one nominal size every series that
// lists that outer diameter agrees on (a de size is written after the
// plastic series, which a steel type's series does not list). False when no
// series gives it one nominal size.
bool DeNominalSize(const std::wstring& material, double outer, double& nominal);

// The size lines for a pipe of the material labelled with a size: a nominal
// size gives its line and the series' outer diameter, an outer diameter
// ("de" label) gives its line and the nominal size DeNominalSize gives. A
// size the series does not know gives its own line only.
StringArray PipeSizeLines(const std::wstring& material, double size, bool isOuter);

// The material of a type's default parameters in the component library
// (empty when the library or the line is missing); kept until the cache is
// reset.
std::wstring LibraryMaterialOf(const std::wstring& type);

// Parameter lines whose size the given attribute lines set: when they set
// the nominal size but not the outer diameter, the outer diameter line
// follows the series of the lines' material; the other way round for an
// outer diameter alone. Lines without a size, or sizes the series does not
// know, stay as they are.
void FollowPipeSeries(StringArray& params, const StringArray& attrs);

// Drops the cached series rows and materials, so that the next question
// reads the tables again (at the start of each conversion).
void ResetPipeSeriesCache();
