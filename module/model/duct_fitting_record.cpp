// The duct-fitting geometry record, read from the fitting's extension
// dictionary.
#include "module/model/duct_fitting_record.h"

#include "platform/cad/object.h"
#include "platform/cad/tables.h"

bool ReadDuctFittingGeom(const std::wstring& key, cad::ObjectId fitting, cad::ValueChain& chain) {
  // The chain is cleared first, so every false return leaves it empty.
  chain.clear();
  cad::ObjectId dictId;
  {
    cad::ObjectPtr<cad::DbObject> obj(fitting, cad::OpenMode::ForRead);
    if (!obj) return false;
    // The block closes the fitting before its dictionary is opened.
    dictId = obj->extensionDictionary();
  }
  cad::ObjectPtr<cad::Dictionary> dict(dictId, cad::OpenMode::ForRead);
  if (!dict) return false;
  cad::ObjectId recordId;
  // Any status other than Ok, such as an absent key, returns false.
  if (dict->getAt(key, recordId) != cad::Status::Ok) return false;
  cad::ObjectPtr<cad::Xrecord> record(recordId, cad::OpenMode::ForRead);
  if (!record) return false;
  chain = record->rbChain();
  return true;
}
