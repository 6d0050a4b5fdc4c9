// The registry of component types: every type of the shipped library has a
// row, the rows agree with one another, and every list taken from the
// registry holds exactly the rows it selects.
#include "module/toolkit/type_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/os/os.h"

namespace {

StringArray split(const std::wstring& list) {
  StringArray out;
  SplitToArray(list, L",", out);
  return out;
}

size_t indexOf(const std::wstring& name) { return size_t(FindGjType(name) - GjTypeRows().data()); }

bool isLinear(GjRebuild r) { return r != GjRebuild::None && r != GjRebuild::Point && r != GjRebuild::Coil; }

// The 构件名称 column of the shipped library's source.
StringArray shippedLibraryNames() {
  std::ifstream in(KIV_SOURCE_DIR "/demo/suite/系统文件/构件库.tsv");
  StringArray names;
  std::string line;
  std::getline(in, line);  // the field line
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    std::string category, name;
    std::getline(cells, category, '\t');
    std::getline(cells, name, '\t');
    names.push_back(os::fromUtf8(name));
  }
  return names;
}

TEST(TypeRegistry, EveryTypeOfTheShippedLibraryHasARowAndEveryCategorisedRowIsInTheLibrary) {
  const StringArray names = shippedLibraryNames();
  ASSERT_GT(names.size(), 180u);
  EXPECT_TRUE(UnregisteredGjTypes(names).empty());
  const std::set<std::wstring> library(names.begin(), names.end());
  std::set<std::wstring> uncategorised;
  for (const GjTypeRow& row : GjTypeRows()) {
    if (row.category)
      EXPECT_TRUE(library.count(row.name)) << os::toUtf8(row.name);
    else
      uncategorised.insert(row.name);
  }
  // The types some list holds although no category does; the library knows
  // only 排烟口 of them.
  EXPECT_EQ(uncategorised, (std::set<std::wstring>{L"喷头", L"应急灯", L"排烟口", L"洗手盆", L"水箱"}));
  EXPECT_TRUE(library.count(L"排烟口"));
}

TEST(TypeRegistry, RowsAreSpelledOnceAndNameTheirCategory) {
  std::set<std::wstring> categories;
  for (const GjCategoryRow& c : GjCategoryRows()) categories.insert(c.name);
  EXPECT_EQ(categories.size(), 31u);
  std::set<std::wstring> seen;
  for (const GjTypeRow& row : GjTypeRows()) {
    const std::wstring name = row.name;
    SCOPED_TRACE(os::toUtf8(name));
    EXPECT_TRUE(seen.insert(name).second);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_of(L", "), std::wstring::npos);
    EXPECT_EQ(FindGjType(name), &row);
    if (row.category) {
      EXPECT_TRUE(categories.count(row.category));
    }
  }
  EXPECT_EQ(FindGjType(L"其他导线"), nullptr);
  EXPECT_EQ(FindGjType(L"给水管 "), nullptr);
}

TEST(TypeRegistry, DisciplinesFollowTheCategoryTablesOrder) {
  const auto& c = GjCategoryRows();
  ASSERT_EQ(c.size(), 31u);
  for (size_t i = 0; i < c.size(); ++i) {
    const GjDiscipline want = i < 10   ? GjDiscipline::Building
                              : i < 16 ? GjDiscipline::Plumbing
                              : i < 22 ? GjDiscipline::Electrical
                                       : GjDiscipline::Hvac;
    EXPECT_EQ(c[i].discipline, want) << os::toUtf8(c[i].name);
  }
  // A building type is laid, rebuilt, measured and built in 3D by none of
  // the module's passes.
  for (const GjTypeRow& row : GjTypeRows()) {
    if (!row.category) continue;
    const auto cat = std::find_if(c.begin(), c.end(), [&](const GjCategoryRow& r) { return r.name == std::wstring(row.category); });
    if (cat->discipline != GjDiscipline::Building) continue;
    EXPECT_TRUE(row.rebuild == GjRebuild::None && row.calculator == GjCalculator::None && row.twin == GjTwin::None &&
                row.lay == 0)
        << os::toUtf8(row.name);
  }
}

// What a row says of one pass agrees with what it says of the others: a run
// is measured and built as a run, a point as a point.
TEST(TypeRegistry, ThePassesOfARowAgree) {
  const std::set<GjTwin> linearTwins{GjTwin::Pipe, GjTwin::Wire, GjTwin::Swept, GjTwin::WireInConduit};
  const std::set<GjTwin> pointTwins{GjTwin::PointBlock, GjTwin::Shape};
  for (const GjTypeRow& row : GjTypeRows()) {
    SCOPED_TRACE(os::toUtf8(row.name));
    // Every rebuilt type has its place in the rebuild of every type.
    EXPECT_EQ(row.rebuild != GjRebuild::None, row.rebuildStep > 0);
    EXPECT_EQ(row.twin != GjTwin::None, row.twinStep > 0);
    if (isLinear(row.rebuild)) {
      EXPECT_TRUE(linearTwins.count(row.twin));
      EXPECT_NE(row.calculator, GjCalculator::CountedItem);
      EXPECT_NE(row.calculator, GjCalculator::None);
    }
    // A down lead is a vertical run drawn with a point figure: rebuilt as a
    // point, measured and built as a run.
    if (row.rebuild == GjRebuild::Point && row.category && std::wstring(row.name) != L"避雷引下线") {
      EXPECT_TRUE(pointTwins.count(row.twin));
      EXPECT_TRUE(row.calculator == GjCalculator::CountedItem || row.calculator == GjCalculator::SupportWeight);
    }
    if (row.numbered) {
      EXPECT_EQ(row.rebuild, GjRebuild::Point);
    }
    if (row.calculator == GjCalculator::DuctArea) {
      EXPECT_EQ(row.rebuild, GjRebuild::Duct);
    }
    if (row.layAfter) {
      const GjTypeRow* after = FindGjType(row.layAfter);
      ASSERT_NE(after, nullptr);
      EXPECT_NE(row.lay & after->lay, 0u) << "it follows a type of one of its lists";
    }
  }
}

TEST(TypeRegistry, EachLayoutListHoldsItsRowsInTheLayoutOrder) {
  for (int bit = 0; bit < gjlay::kCount; ++bit) {
    const GjLaySet list = GjLaySet(1) << bit;
    const StringArray laid = split(GjLaidTypes(list));
    StringArray rows;
    for (const GjTypeRow& row : GjTypeRows())
      if (row.lay & list) rows.emplace_back(row.name);
    SCOPED_TRACE(bit);
    EXPECT_GE(laid.size(), 2u) << "a list of one type is no list";
    EXPECT_EQ(std::multiset<std::wstring>(laid.begin(), laid.end()),
              std::multiset<std::wstring>(rows.begin(), rows.end()));
    // The registry's order, except that a type with layAfter comes right
    // after that type when both are listed.
    for (size_t i = 0; i + 1 < laid.size(); ++i) {
      const GjTypeRow* a = FindGjType(laid[i]);
      const GjTypeRow* b = FindGjType(laid[i + 1]);
      if (b->layAfter) continue;
      if (a->layAfter) {
        EXPECT_LT(indexOf(a->layAfter), indexOf(laid[i + 1]));
      } else {
        EXPECT_LT(indexOf(laid[i]), indexOf(laid[i + 1]));
      }
    }
  }
  // The same text for the same lists, and the union of two lists.
  EXPECT_EQ(GjLaidTypes(gjlay::kDucts), GjLaidTypes(gjlay::kDucts));
  EXPECT_EQ(std::wstring(GjLaidTypes(gjlay::kLamps | gjlay::kSwitches)), L"点状灯具,块状灯具,应急灯,开关,其它电器具");
  EXPECT_EQ(std::wstring(GjLaidTypes(0)), L"");
}

TEST(TypeRegistry, HandCheckedLayoutOrders) {
  // Where a list's order differs from the category table's.
  EXPECT_EQ(std::wstring(GjLaidTypes(gjlay::kWiresAndConduits)), L"照明导线,动力导线,消防导线,其它导线,导管,线槽,导线·导管");
  EXPECT_EQ(std::wstring(GjLaidTypes(gjlay::kDucts)), L"送风管,新风管,回风管,排风管,除尘排烟管,其它风管,柔性风管");
  EXPECT_EQ(std::wstring(GjLaidTypes(gjlay::kAccessories)),
            L"阀门,法兰,普通水嘴,冷热水嘴,喷头,排水附件,管道套管,管道仪器,管道补偿器");
  EXPECT_EQ(std::wstring(GjLaidTypes(gjlay::kDrainFixtures)), L"浴盆,洗脸盆,洗手盆,淋浴器,大便器,小便器,水箱,其它卫生器具");
  // Asked only whether it holds a layer.
  const StringArray fixtures = split(GjLaidTypes(gjlay::kConnectedFixtures));
  EXPECT_EQ(std::set<std::wstring>(fixtures.begin(), fixtures.end()),
            (std::set<std::wstring>{L"点状灯具", L"块状灯具", L"开关", L"其它电器具", L"动力设备", L"电消防设备",
                                    L"其它电设备", L"配电箱", L"配电盘", L"配电柜", L"元件装置", L"接线盒"}));
}

TEST(TypeRegistry, TheRebuildStepsTakeEveryRebuiltTypeOnceInStepOrder) {
  std::vector<const GjTypeRow*> stepped;
  for (const GjTypeRow& row : GjTypeRows())
    if (row.rebuildStep > 0) stepped.push_back(&row);
  std::sort(stepped.begin(), stepped.end(), [](auto* a, auto* b) { return a->rebuildStep < b->rebuildStep; });
  StringArray all;
  int last = 0;
  for (const GjRebuildStepGroup& g : GjRebuildSteps()) {
    EXPECT_GT(g.meter, last);
    last = g.meter;
    int position = 0;
    for (const std::wstring& t : split(g.types)) {
      // Each hundred counts its types from 1 without a gap.
      EXPECT_EQ(FindGjType(t)->rebuildStep, g.meter * 100 + ++position) << os::toUtf8(t);
      all.push_back(t);
    }
  }
  ASSERT_EQ(all.size(), stepped.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], stepped[i]->name);
}

TEST(TypeRegistry, TheTwinRunsTakeEveryBuiltTypeOnceInStepOrder) {
  std::vector<const GjTypeRow*> built;
  for (const GjTypeRow& row : GjTypeRows())
    if (row.twin != GjTwin::None) built.push_back(&row);
  std::sort(built.begin(), built.end(), [](auto* a, auto* b) { return a->twinStep < b->twinStep; });
  StringArray all;
  GjTwin previous = GjTwin::None;
  for (const GjTwinRun& run : GjTwinRuns()) {
    EXPECT_NE(run.twin, previous) << "neighbouring runs build alike";
    previous = run.twin;
    for (const std::wstring& t : split(run.types)) {
      EXPECT_EQ(FindGjType(t)->twin, run.twin) << os::toUtf8(t);
      all.push_back(t);
    }
  }
  ASSERT_EQ(all.size(), built.size());
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], built[i]->name);
}

TEST(TypeRegistry, CategoryListsHoldTheirRowsInOrder) {
  size_t total = 0;
  for (const GjCategoryRow& c : GjCategoryRows()) {
    const StringArray types = split(GjCategoryTypeList(c.name));
    EXPECT_FALSE(types.empty()) << os::toUtf8(c.name);
    for (size_t i = 0; i < types.size(); ++i) {
      EXPECT_EQ(FindGjType(types[i])->category, std::wstring(c.name));
      if (i) {
        EXPECT_LT(indexOf(types[i - 1]), indexOf(types[i]));
      }
    }
    total += types.size();
  }
  EXPECT_EQ(total, 183u);
  EXPECT_EQ(GjCategoryTypeList(L"无此分类"), L"");
}

TEST(TypeRegistry, DeviceAndFixtureCategoriesOfEachDiscipline) {
  EXPECT_EQ(GjDeviceCategories(GjDiscipline::Plumbing), (StringArray{L"管道附件", L"卫生器具", L"设备", L"排水零星"}));
  EXPECT_EQ(GjDeviceCategories(GjDiscipline::Electrical),
            (StringArray{L"照明器具", L"设备、箱柜", L"防雷接地", L"附件、零星"}));
  EXPECT_EQ(GjDeviceCategories(GjDiscipline::Hvac),
            (StringArray{L"风口设备", L"风管部件", L"风管配件", L"水暖附件", L"水暖设备", L"暖通零星"}));
  EXPECT_TRUE(GjDeviceCategories(GjDiscipline::Building).empty());
  EXPECT_EQ(std::wstring(GjFixtureCategories(GjDiscipline::Plumbing)), L"管道附件,卫生器具");
  EXPECT_EQ(std::wstring(GjFixtureCategories(GjDiscipline::Hvac)), L"水暖附件,水暖设备");
  EXPECT_EQ(std::wstring(GjFixtureCategories(GjDiscipline::Electrical)), L"");
  // A fixture category is one the device conversion makes.
  for (const GjCategoryRow& c : GjCategoryRows()) {
    if (c.fixtures) {
      EXPECT_TRUE(c.devices) << os::toUtf8(c.name);
    }
  }
}

TEST(TypeRegistry, UnregisteredTypesAreNamedOnceInTheirOrder) {
  EXPECT_EQ(UnregisteredGjTypes({L"给水管", L"", L"新管", L"阀门", L"旧阀", L"新管"}), (StringArray{L"新管", L"旧阀"}));
  EXPECT_TRUE(UnregisteredGjTypes({L"给水管", L"排烟口", L""}).empty());
}

// The take-off's buckets: every slot belongs to one type (the grid layer 辅助
// 轴网 shares the grid's), and the slots follow the take-off's numbering.
TEST(TypeRegistry, BucketSlotsAreTheRowsSlotsInSlotOrder) {
  std::vector<GjBucketSlot> want;
  for (const GjTypeRow& row : GjTypeRows())
    if (row.bucket > 0) want.push_back({row.name, row.bucket});
  for (const GjGridLayerRow& layer : GjGridLayerRows())
    if (layer.bucket > 0) want.push_back({layer.name, layer.bucket});
  const std::vector<GjBucketSlot>& slots = GjBucketSlots();
  ASSERT_EQ(slots.size(), want.size());
  EXPECT_EQ(slots.size(), 135u);
  std::map<int, StringArray> bySlot;
  for (size_t i = 0; i < slots.size(); ++i) {
    if (i) {
      EXPECT_LE(slots[i - 1].slot, slots[i].slot);
    }
    bySlot[slots[i].slot].emplace_back(slots[i].name);
  }
  for (const GjBucketSlot& w : want) EXPECT_EQ(TStrsIndexOf(bySlot[w.slot], w.name) >= 0, true) << os::toUtf8(w.name);
  EXPECT_EQ(bySlot[1], (StringArray{L"轴网", L"辅助轴网"}));
  // 1 to 137, with 24, 28 and 29 left free, each other slot one type.
  for (int slot = 1; slot <= 137; ++slot) {
    const size_t n = bySlot.count(slot) ? bySlot[slot].size() : 0;
    EXPECT_EQ(n, slot == 1 ? 2u : (slot == 24 || slot == 28 || slot == 29) ? 0u : 1u) << slot;
  }
  // Every measured type has a bucket, else its calculator would see nothing.
  for (const GjTypeRow& row : GjTypeRows()) {
    if (row.calculator != GjCalculator::None) {
      EXPECT_GT(row.bucket, 0) << os::toUtf8(row.name);
    }
  }
  EXPECT_EQ(FindGjType(L"其它导线")->bucket, 53);
  EXPECT_EQ(FindGjType(L"地暖盘管")->bucket, 123);
  EXPECT_EQ(FindGjType(L"喷头")->bucket, 0);
}

TEST(TypeRegistry, TheFloorTableTypesAreTheStepsInOrder) {
  std::vector<std::pair<int, std::wstring>> stepped;
  for (const GjTypeRow& row : GjTypeRows())
    if (row.floorStep > 0) stepped.emplace_back(row.floorStep, row.name);
  for (const GjGridLayerRow& layer : GjGridLayerRows())
    if (layer.floorStep > 0) stepped.emplace_back(layer.floorStep, layer.name);
  std::sort(stepped.begin(), stepped.end());
  const StringArray& types = GjFloorTableTypes();
  ASSERT_EQ(types.size(), stepped.size());
  for (size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(stepped[i].first, int(i) + 1) << "steps count from 1 without a gap";
    EXPECT_EQ(types[i], stepped[i].second);
  }
  EXPECT_EQ(types.size(), 141u);
  // Every type with a bucket is written, and the runs come first.
  for (const GjTypeRow& row : GjTypeRows()) {
    if (row.bucket > 0 && row.calculator != GjCalculator::CountedItem) {
      EXPECT_GT(row.floorStep, 0) << os::toUtf8(row.name);
    }
  }
  // Hand-checked stretches where the order is the writer's own.
  const auto stretch = [&](const std::wstring& first, size_t n) {
    const auto it = std::find(types.begin(), types.end(), first);
    return it == types.end() ? StringArray{} : StringArray(it, it + std::min<size_t>(n, types.end() - it));
  };
  EXPECT_EQ(stretch(L"照明导线", 8),
            (StringArray{L"照明导线", L"动力导线", L"消防导线", L"其它导线", L"导管", L"线槽", L"软导管", L"导线·导管"}));
  EXPECT_EQ(stretch(L"柔性风管", 3), (StringArray{L"柔性风管", L"其它风管", L"热供水管"}));
  EXPECT_EQ(stretch(L"暖通管道沟槽", 12), (StringArray{L"暖通管道沟槽", L"轴网", L"轴网名", L"辅助轴网", L"辅助轴网名",
                                                    L"砼墙", L"砖墙", L"填充墙", L"间壁墙", L"电梯井墙", L"玻璃幕墙",
                                                    L"框架梁"}));
  EXPECT_EQ(types.back(), L"洞");
}

TEST(TypeRegistry, EachOtherListHoldsItsRowsInTheRegistrysOrder) {
  for (int bit = 0; bit < gjuse::kCount; ++bit) {
    const GjUseSet list = GjUseSet(1) << bit;
    StringArray rows;
    for (const GjTypeRow& row : GjTypeRows())
      if (row.uses & list) rows.emplace_back(row.name);
    SCOPED_TRACE(bit);
    EXPECT_FALSE(rows.empty());
    EXPECT_EQ(split(GjUsedTypes(list)), rows);
    for (const std::wstring& name : rows) EXPECT_TRUE(GjTypeIn(name, list)) << os::toUtf8(name);
  }
  EXPECT_FALSE(GjTypeIn(L"给水管", gjuse::kMadeAsWire));
  EXPECT_FALSE(GjTypeIn(L"无此构件", ~GjUseSet(0)));
  EXPECT_EQ(std::wstring(GjUsedTypes(0)), L"");
  // The electrical run callbacks: every run is made one way and decorated one
  // way.
  for (const GjTypeRow& row : GjTypeRows()) {
    const bool made = row.uses & (gjuse::kMadeAsWire | gjuse::kMadeAsCable);
    const int looks = bool(row.uses & gjuse::kWireLook) + bool(row.uses & gjuse::kConduitLook) +
                      bool(row.uses & gjuse::kCableLook);
    EXPECT_EQ(looks, made ? 1 : 0) << os::toUtf8(row.name);
    if (made) {
      EXPECT_NE(bool(row.uses & gjuse::kMadeAsWire), bool(row.uses & gjuse::kMadeAsCable));
    }
  }
}

TEST(TypeRegistry, HandCheckedOtherLists) {
  EXPECT_EQ(std::wstring(GjUsedTypes(gjuse::kDialogElectricalRuns)),
            L"照明导线,动力导线,消防导线,导管,软导管,导线·导管,其它导线,电缆,母线馈线");
  EXPECT_EQ(std::wstring(GjUsedTypes(gjuse::kCircuitRuns)),
            L"照明导线,动力导线,消防导线,导管,线槽,软导管,导线·导管,其它导线,电缆,母线馈线,桥架,托盘,组合式桥架");
  EXPECT_EQ(std::wstring(GjUsedTypes(gjuse::kCircuitDevices)),
            L"点状灯具,块状灯具,插座,开关,其它电器具,动力设备,电消防设备,其它电设备,元件装置");
  EXPECT_EQ(std::wstring(GjUsedTypes(gjuse::kCircuitBoxes)), L"配电箱,配电柜,配电盘");
  EXPECT_EQ(std::wstring(GjUsedTypes(gjuse::kMadeAsWire)), L"照明导线,动力导线,消防导线,导管,线槽,软导管,导线·导管,其它导线");
  EXPECT_EQ(std::wstring(GjUsedTypes(gjuse::kCableLook)), L"导线·导管,电缆,母线馈线");
  // Asked only whether they hold a layer.
  EXPECT_EQ(std::wstring(GjUsedTypes(gjuse::kConvertedBoxes)), L"动力设备,配电箱,配电柜");
  EXPECT_EQ(std::wstring(GjUsedTypes(gjuse::kBoxedLamps | gjuse::kConvertedLamps)), L"点状灯具,块状灯具");
  EXPECT_EQ(std::wstring(GjUsedTypes(gjuse::kBoxedDevices)), L"插座,开关");
  // The duct fittings whose arms the duct take-off reads, in its order.
  StringArray ductFittings;
  for (const GjTypeRow& row : GjTypeRows())
    if (row.twin == GjTwin::DuctFitting) ductFittings.emplace_back(row.name);
  EXPECT_EQ(ductFittings, (StringArray{L"弯头", L"三通", L"四通", L"大小头", L"来回弯"}));
  // The taps, asked of a single type.
  EXPECT_TRUE(GjTypeLaidIn(L"冷热水嘴", gjlay::kTaps));
  EXPECT_FALSE(GjTypeLaidIn(L"阀门", gjlay::kTaps));
  EXPECT_FALSE(GjTypeLaidIn(L"无此构件", ~GjLaySet(0)));
}

}  // namespace
