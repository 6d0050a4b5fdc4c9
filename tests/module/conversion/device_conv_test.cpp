// The device conversion: grouping blocks and circles into rows, the row
// texts, and the point components made from the rows.
#include "module/conversion/device_conv.h"

#include "module/model/point_blocks.h"
#include "platform/editor/input.h"
#include "tests/module/conversion/network_fixture.h"

namespace {

using geom::Point3d;

class DeviceConversion : public convtest::DialogDrawing {
 protected:
  void TearDown() override {
    DestroyConvDialog(g_deviceConvDlg);
    DialogDrawing::TearDown();
  }
  // Inserts a reference of the square block made by squareBlock(def, 150), creating the layer if
  // needed. The picks in these tests land 150 to the right of an insertion point. The colour is
  // set on the entity after insertion, and the write-opened pointer closes when the method
  // returns.
  cad::ObjectId block(const std::wstring& def, const std::wstring& layer, Point3d at, double rotation = 0,
                      int colour = 256) {
    squareBlock(def, 150);
    GetOrCreateLayer(layer, db());
    cad::ObjectId id = InsertBlockRef(def, at, rotation, cad::Scale3d{}, geom::Vector3d(0, 0, 1), layer, db());
    cad::ObjectPtr<cad::Entity> e(id, cad::OpenMode::ForWrite);
    e->setColorIndex(colour);
    return id;
  }
  // Fills areaIds, targetX and saved on the shared area object before ShowDeviceConv, which is
  // called after them. It returns the global dialog, which each test asserts is not null before
  // use.
  CDeviceConv* open(const cad::ObjectIdArray& area, double targetX = 0) {
    ConvAreaObject()->areaIds = area;
    ConvAreaObject()->targetX = targetX;
    ConvAreaObject()->saved = 1;
    ShowDeviceConv();
    return g_deviceConvDlg;
  }
  // Works on a copy, so comparisons ignore the order in which FindSimilarDevices or a row lists
  // its ids.
  static cad::ObjectIdArray sorted(cad::ObjectIdArray ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // The point components of a layer, with their insertion points.
  std::vector<std::pair<cad::ObjectId, Point3d>> pointsOn(const std::wstring& layer) {
    std::vector<std::pair<cad::ObjectId, Point3d>> out;
    // Each model-space entity is opened as a block reference; circles and texts leave ref empty
    // and are skipped, so only references on the layer are returned.
    for (cad::ObjectId id : db()->modelSpaceEntities()) {
      cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForRead);
      if (ref && ref->layer() == layer) out.push_back({id, ref->position()});
    }
    return out;
  }
};

// Each case picks one entity and sets the layer, shape, rotation and attribute switches. Turning
// rotation on drops the quarter-turned copy, turning shape off adds the 灯B block, and turning
// layer off adds the one on ZEB_其它. The red one is never found, since colour is passed separately.
// For circles, the shape switch keeps radius 103 with 100 and drops 104.
TEST_F(DeviceConversion, SimilarDevicesFollowTheFourSettings) {
  const cad::ObjectId a = block(L"灯A", L"ZEB_灯具", {0, 0, 0});
  const cad::ObjectId a2 = block(L"灯A", L"ZEB_灯具", {1000, 0, 0});
  const cad::ObjectId turned = block(L"灯A", L"ZEB_灯具", {2000, 0, 0}, 1.5707963267948966);
  const cad::ObjectId other = block(L"灯B", L"ZEB_灯具", {3000, 0, 0});
  const cad::ObjectId moved = block(L"灯A", L"ZEB_其它", {4000, 0, 0});
  const cad::ObjectId red = block(L"灯A", L"ZEB_灯具", {5000, 0, 0}, 0, 1);
  const cad::ObjectId outside = block(L"灯A", L"ZEB_灯具", {6000, 0, 0});
  const cad::ObjectId c100 = circle(L"ZEB_灯具", {0, 3000, 0}, 100);
  const cad::ObjectId c103 = circle(L"ZEB_灯具", {1000, 3000, 0}, 103);
  const cad::ObjectId c104 = circle(L"ZEB_灯具", {2000, 3000, 0}, 104);
  // outside is left out of the area ids, so it is never matched although it copies a.
  CDeviceConv* dlg = open({a, a2, turned, other, moved, red, c100, c103, c104});
  ASSERT_NE(dlg, nullptr);
  struct Case {
    cad::ObjectId picked;
    bool layer, shape, rotation, attrs;
    cad::ObjectIdArray expected;
  } cases[] = {
      {a, true, true, false, true, {a, a2, turned}},
      {a, true, true, true, true, {a, a2}},
      {a, true, false, false, false, {a, a2, turned, other}},
      {a, false, true, false, false, {a, a2, turned, moved}},
      {c100, true, true, false, false, {c100, c103}},
      {c100, true, false, false, false, {c100, c103, c104}},
  };
  for (const Case& c : cases) {
    cad::ObjectIdArray out;
    // Layer and colour are read from the picked entity, and the entity is closed before
    // FindSimilarDevices runs.
    cad::ObjectPtr<cad::Entity> e(c.picked, cad::OpenMode::ForRead);
    const std::wstring layer = e->layer();
    const int colour = e->colorIndex();
    e.close();
    FindSimilarDevices(dlg, colour, &out, c.picked, layer, c.layer, c.shape, c.rotation, c.attrs);
    EXPECT_EQ(sorted(out), sorted(c.expected));
  }
  (void)outside;
}

TEST_F(DeviceConversion, PickedGroupsBecomeRowsAndPickingAgainRemovesThem) {
  // The layer gets colour 1 while the blocks keep colour 256, so the row's colour column is
  // expected to read the layer colour marked 随层.
  GetOrCreateLayer(L"ZEB_灯具", db());
  SetLayerColor(L"ZEB_灯具", cad::Color::fromIndex(1), db());
  const cad::ObjectId a = block(L"灯A", L"ZEB_灯具", {0, 0, 0});
  const cad::ObjectId b = block(L"灯A", L"ZEB_灯具", {1000, 0, 0});
  const cad::ObjectId box = block(L"箱", L"ZEB_箱", {0, 2000, 0});
  CDeviceConv* dlg = open({a, b, box});
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(dlg->typeCombo.GetCount(), 4);  // the electrical categories
  EXPECT_EQ(dlg->nameText, L"点状灯具");
  // Token trace: the lamp pick makes row 1 from a and b, and the box pick makes row 2. The Shift
  // pick removes the box's row, the plain pick adds it back as row 2, and Enter ends picking.
  push(ed::TokenKind::Pick, {150, 0, 0});
  push(ed::TokenKind::Pick, {150, 2000, 0});
  push(ed::TokenKind::ShiftDown);
  push(ed::TokenKind::Pick, {150, 2000, 0});  // Shift: the box alone leaves its row
  push(ed::TokenKind::ShiftUp);
  push(ed::TokenKind::Pick, {150, 2000, 0});
  push(ed::TokenKind::Enter);
  dlg->PickDeviceRows();
  CNewListCtrl& list = dlg->rowList;
  ASSERT_EQ(list.GetItemCount(), 2);
  EXPECT_EQ(sorted(*list.rowIds(0)), sorted({a, b}));
  // The layer column is expected without the ZEB_ prefix.
  EXPECT_EQ(list.GetItemText(0, device_ids::kColLayer), L"灯具");
  EXPECT_EQ(list.GetItemText(0, device_ids::kColColour), L"1(随层)");
  EXPECT_EQ(list.GetItemText(0, device_ids::kColName), L"点状灯具");
  EXPECT_EQ(list.GetItemText(1, device_ids::kColNo), L"2");
  EXPECT_EQ(*list.rowIds(1), (cad::ObjectIdArray{box}));
  EXPECT_TRUE(dlg->IsWindowVisible());

  // Picking the lamps again takes their row away and renumbers the rest.
  push(ed::TokenKind::Pick, {1150, 0, 0});
  push(ed::TokenKind::Enter);
  dlg->PickDeviceRows();
  ASSERT_EQ(list.GetItemCount(), 1);
  EXPECT_EQ(list.GetItemText(0, device_ids::kColNo), L"1");
}

// Entities on a component layer such as 点状灯具 are refused with and without Shift: a message
// containing 算量构件 is written and no row is added.
TEST_F(DeviceConversion, ComponentsAreNeverPickedAsSources) {
  const cad::ObjectId lamp = block(L"灯A", L"点状灯具", {0, 0, 0});
  CDeviceConv* dlg = open({lamp});
  ASSERT_NE(dlg, nullptr);
  for (bool shift : {false, true}) {
    if (shift) push(ed::TokenKind::ShiftDown);
    push(ed::TokenKind::Pick, {150, 0, 0});
    push(ed::TokenKind::Enter);
    // The mark is taken just before PickDeviceRows, so only that call's messages are searched.
    const std::size_t mark = ed::transcriptMark();
    dlg->PickDeviceRows();
    EXPECT_NE(ed::transcriptSince(mark).find(L"算量构件"), std::wstring::npos);
    EXPECT_EQ(dlg->rowList.GetItemCount(), 0);
    // A ShiftUp token is queued and picking runs once more, so no Shift state carries into the
    // next pass.
    push(ed::TokenKind::ShiftUp);
    dlg->PickDeviceRows();
  }
  // A text is no device.
  const cad::ObjectId t = text(L"WL1", {5000, 0, 0}, 0, L"ZEB_文字");
  // The area is replaced so the text is inside it and gets refused as 不是块状实体或圆.
  dlg->SetAreaIds({lamp, t});
  push(ed::TokenKind::Pick, {5100, 100, 0});
  push(ed::TokenKind::Enter);
  const std::size_t mark = ed::transcriptMark();
  dlg->PickDeviceRows();
  EXPECT_NE(ed::transcriptSince(mark).find(L"不是块状实体或圆"), std::wstring::npos);
}

// A device beyond the drawing's range (a coordinate of 1e20) becomes no
// component, to be counted: it is named by its handle and stays as it was.
TEST_F(DeviceConversion, DevicesBeyondTheDrawingsRangeAreNamedAndLeft) {
  const cad::ObjectId a = block(L"灯A", L"ZEB_灯具", {0, 0, 0}, 0);
  // A y of 1e20 is beyond the ±1000000000 bound named in the message. Only a is converted; far is
  // named by its handle, is not reported as 不能转换为设备, and is not erased.
  const cad::ObjectId far = block(L"灯A", L"ZEB_灯具", {0, 1e20, 0}, 0);
  CDeviceConv* dlg = open({a, far}, 0);
  ASSERT_NE(dlg, nullptr);
  dlg->AddRow({a, far}, L"ZEB_灯具", L"256");
  const std::size_t mark = ed::transcriptMark();
  ConvertDeviceRows(dlg);
  const std::wstring out = ed::transcriptSince(mark);
  EXPECT_NE(out.find(L"转换了1个设备"), std::wstring::npos) << out;
  EXPECT_NE(out.find(L"1个实体的坐标超出图形范围(各坐标须在±1000000000以内)，未转换(句柄 " + GetHandleText(far) + L")"),
            std::wstring::npos)
      << out;
  EXPECT_EQ(out.find(L"不能转换为设备"), std::wstring::npos) << out;
  EXPECT_EQ(pointsOn(L"点状灯具").size(), 1u);
  EXPECT_FALSE(far.isErased());
}

TEST_F(DeviceConversion, RowsBecomePointComponentsAtTheTranslatedPositions) {
  const cad::ObjectId a = block(L"灯A", L"ZEB_灯具", {0, 0, 0}, 0.5);
  const cad::ObjectId twin = block(L"灯A", L"ZEB_灯具", {0, 0, 0}, 0.5);  // drawn twice
  const cad::ObjectId b = block(L"灯A", L"ZEB_灯具", {1000, 0, 0}, 0.5);
  const cad::ObjectId round = circle(L"ZEB_灯具", {0, 3000, 0}, 100);
  // targetX 100000 shifts every component by that much in x: a at 0 goes to 100000 and b at 1000
  // goes to 101000.
  CDeviceConv* dlg = open({a, twin, b, round}, 100000);
  ASSERT_NE(dlg, nullptr);
  dlg->SetDlgItemText(device_ids::kElevation, L"2900");
  // UpdateData(true) moves the typed elevation into the dialog before rows are added, and the
  // components are then expected to carry 2900.
  dlg->UpdateData(true);
  dlg->AddRow({a, twin, b}, L"ZEB_灯具", L"256");
  dlg->AddRow({round}, L"ZEB_灯具", L"256");
  // With the circle row's number blank, the name 点状灯具 is expected where a number would appear.
  dlg->rowList.SetItemText(1, device_ids::kColNumber, L"");  // the name stands in
  const std::size_t mark = ed::transcriptMark();
  ConvertDeviceRows(dlg);
  const std::wstring out = ed::transcriptSince(mark);
  EXPECT_NE(out.find(L"转换结束"), std::wstring::npos);
  // The twin matches a in position, block and rotation, so it is reported once as having a
  // same-named component.
  EXPECT_NE(out.find(L"1个设备处已有同名构件"), std::wstring::npos);
  EXPECT_EQ(dlg->rowList.GetItemCount(), 0);
  // After converting, the rows are cleared and the dialog is hidden.
  EXPECT_FALSE(dlg->IsWindowVisible());

  auto lamps = pointsOn(L"点状灯具");
  ASSERT_EQ(lamps.size(), 3u);  // two blocks, one anchor of the circle; the twin was a duplicate
  // Sorting by x then y gives a (100000,0), the circle's anchor (100000,3000), then b (101000,0).
  std::sort(lamps.begin(), lamps.end(), [](auto& l, auto& r) {
    return std::tie(l.second.x, l.second.y) < std::tie(r.second.x, r.second.y);
  });
  EXPECT_NEAR(lamps[0].second.x, 100000, 1e-9);
  EXPECT_NEAR(lamps[0].second.y, 0, 1e-9);
  EXPECT_NEAR(lamps[1].second.y, 3000, 1e-9);
  EXPECT_NEAR(lamps[2].second.x, 101000, 1e-9);
  std::wstring kind;
  double elev = 0;
  GetPointGjSpecial(lamps[0].first, &kind, &elev, nullptr);
  EXPECT_EQ(kind, L"点构件");
  EXPECT_DOUBLE_EQ(elev, 2900);
  {
    cad::ObjectPtr<cad::BlockReference> ref(lamps[0].first, cad::OpenMode::ForRead);
    // The block's rotation of 0.5 is carried over.
    EXPECT_DOUBLE_EQ(ref->rotation(), 0.5);
  }
  // The circle: an anchor block of the name and a copy of the circle as its
  // edge line, moved with it.
  {
    cad::ObjectPtr<cad::BlockReference> anchor(lamps[1].first, cad::OpenMode::ForRead);
    EXPECT_EQ(anchor->blockName(), L"user$点状灯具$点状灯具");
  }
  EXPECT_EQ(numberOf(lamps[1].first), L"点状灯具");
  bool edge = false;
  // The edge circle on 点状灯具边线 is moved by the same 100000, and its first attribute holds the
  // anchor's handle. It is closed before attrsOf reads it.
  for (cad::ObjectId id : db()->modelSpaceEntities()) {
    cad::ObjectPtr<cad::Circle> c(id, cad::OpenMode::ForRead);
    if (!c || c->layer() != L"点状灯具边线") continue;
    edge = true;
    EXPECT_NEAR(c->center().x, 100000, 1e-9);
    c.close();
    EXPECT_EQ(attrsOf(id).at(0), GetHandleText(lamps[1].first));
  }
  EXPECT_TRUE(edge);

  // Converting the same sources again makes nothing new.
  dlg->AddRow({a, b, round}, L"ZEB_灯具", L"256");
  ConvertDeviceRows(dlg);
  EXPECT_EQ(pointsOn(L"点状灯具").size(), 3u);
}

// Fan coils of one block tagged as designers tag units. With 区分图块属性
// ticked a pick takes the references whose attribute texts are the picked
// one's; the others of the block are named when the row is converted (how
// many, their handles up to five), and never once converted.
TEST_F(DeviceConversion, ReferencesLeftByTheirAttributeTextsAreNamed) {
  // With 3 units and FCU-1 picked, both others are named with their handles. With 8 units, seven
  // are left but only five handles are listed before 等共7个. With 2 units both picked, nothing is
  // left and no 属性文字 message appears.
  struct Case {
    int units;
    int converted;  // rows converted: FCU-1, then FCU-2 as well
    std::wstring named;  // the message's end, "" when nothing is left
  } cases[] = {
      {3, 1, L"另有2个插入的属性文字与已转换的不同，未转换(句柄 @2, @3)"},
      {8, 1, L"另有7个插入的属性文字与已转换的不同，未转换(句柄 @2, @3, @4, @5, @6 等共7个)"},
      {2, 2, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    std::vector<cad::ObjectId> units;
    for (int i = 0; i < c.units; ++i) {
      const cad::ObjectId id = block(L"风机盘管", L"ZEB_空调", {3000.0 * i, 0, 0});
      cad::ObjectPtr<cad::BlockReference> ref(id, cad::OpenMode::ForWrite);
      auto tag = std::make_unique<cad::Attribute>();
      tag->setTag(L"编号");
      tag->setTextString(L"FCU-" + std::to_wstring(i + 1));
      tag->setPosition(Point3d(3000.0 * i, 200, 0));
      ASSERT_EQ(ref->appendAttribute(std::move(tag)), cad::Status::Ok);
      units.push_back(id);
    }
    CDeviceConv* dlg = open(cad::ObjectIdArray(units.begin(), units.end()), 100000);
    ASSERT_NE(dlg, nullptr);
    // 区分图块属性 is ticked when the dialog opens, so each pick matches attribute texts.
    ASSERT_NE(dlg->IsDlgButtonChecked(device_ids::kByAttributes), 0);
    for (int i = 0; i < c.converted; ++i) push(ed::TokenKind::Pick, {3000.0 * i + 150, 0, 0});
    push(ed::TokenKind::Enter);
    dlg->PickDeviceRows();
    ASSERT_EQ(dlg->rowList.GetItemCount(), c.converted);
    // The component layer is read from row 0's name, not fixed in the test.
    const std::wstring name = dlg->rowList.GetItemText(0, device_ids::kColName);
    const std::size_t mark = ed::transcriptMark();
    ConvertDeviceRows(dlg);
    const std::wstring out = ed::transcriptSince(mark);
    EXPECT_EQ(pointsOn(name).size(), std::size_t(c.converted));
    EXPECT_NE(out.find(L"转换了" + std::to_wstring(c.converted) + L"个设备"), std::wstring::npos) << out;
    // Each @k becomes the handle of units[k-1]; two characters are replaced, so k is a single
    // digit.
    std::wstring named = c.named;
    for (std::size_t at; (at = named.find(L'@')) != std::wstring::npos;)
      named.replace(at, 2, GetHandleText(units[named[at + 1] - L'1']));
    if (named.empty())
      EXPECT_EQ(out.find(L"属性文字"), std::wstring::npos) << out;
    else
      EXPECT_NE(out.find(L"图块\"风机盘管\"" + named), std::wstring::npos) << out;
    // Converting the rest by their own picks leaves nothing to name.
    for (int i = c.converted; i < c.units; ++i) push(ed::TokenKind::Pick, {3000.0 * i + 150, 0, 0});
    push(ed::TokenKind::Enter);
    // The dialog is shown again and picked through g_deviceConvDlg, since the pointer held in dlg
    // is not reused.
    ShowDeviceConv();
    g_deviceConvDlg->PickDeviceRows();
    const std::size_t again = ed::transcriptMark();
    ConvertDeviceRows(g_deviceConvDlg);
    EXPECT_EQ(ed::transcriptSince(again).find(L"属性文字"), std::wstring::npos) << ed::transcriptSince(again);
    EXPECT_EQ(pointsOn(name).size(), std::size_t(c.units));
    // The dialog and all entities are removed so the next case starts from an empty model space;
    // its handles and counts depend on that.
    DestroyConvDialog(g_deviceConvDlg);
    for (cad::ObjectId id : db()->modelSpaceEntities()) EraseEntity(id);
  }
}

}  // namespace
