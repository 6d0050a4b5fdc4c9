// Finding the entities of components: by layer and component number over
// model space, over the whole drawing through a selection filter, and by an
// interactive pick that returns every entity of the picked component.
//
// An entity belongs to a component when its component data holds at least
// one attribute line; all entities of one component (primary entity, edge
// lines, labels) share the component number and the first attribute line
// (the primary entity's handle).
//
// Layer and number lists are comma lists cut by SplitToList: the whole text
// is trimmed, the names are not; empty names stay and match nothing.
#pragma once

#include <string>
#include <vector>

#include "module/toolkit/watched_key.h"
#include "module/toolkit/wrong_pick.h"
#include "platform/cad/database.h"
#include "platform/editor/winmsg.h"
#include "platform/geom/geom.h"

// What WatchEntSelKeys reports to PickGjEntities while it waits for a pick:
// None, Finish (Enter, Space, right click) or ShiftHeld.
extern WatchedKey g_entSelWatchFlag;

// Entities of model space (in model-space order, erased ones left out) whose
// layer is one of the layer list (an empty text: any layer) and whose
// component number is one of the number list (an empty text: any entity,
// with or without a number). Names and numbers compare exactly. Appends to
// ids. A null database means the working database; nothing is appended when
// its model space cannot be opened.
void CollectIdsByLayerAndNumber(const std::wstring& layers, const std::wstring& numbers,
                                cad::ObjectIdArray& ids, cad::Database* db);

// The entities of model space on the layers of each comma list, one array
// per list, as CollectIdsByLayerAndNumber would give each list without a
// number; the lists are collected together, model space walked at most once.
// walk: model space is walked, the collection index neither used nor made
// (for a caller that collects once before changing most of the drawing:
// one walk costs less than making the index).
std::vector<cad::ObjectIdArray> CollectIdsByLayerLists(const std::vector<std::wstring>& layerLists,
                                                      cad::Database* db, bool walk = false);

// Lets go of what the collections keep to answer quickly for the database (a
// null one: the working database). For a change that makes most of the
// drawing again: bringing it up to date afterwards would cost as much as
// making it anew, and it holds memory the change can use.
void ReleaseCollectIndex(cad::Database* db);

// The same choice over the whole current drawing (model and paper space)
// through a selection filter: the layer list is a host layer pattern
// (wildcards, comma alternatives, case ignored). ids is emptied first.
void SelectIdsByLayerAndNumber(const std::wstring& layers, const std::wstring& numbers,
                               cad::ObjectIdArray& ids);

// Asks for a pick (an empty prompt becomes "\n选择对象:") and returns in ids
// every entity of the picked component that lies in model space on the
// layer list (an empty list: every layer that is neither off nor locked),
// each once and highlighted; point gets the pick point. Picks of entities
// that are no component, or whose component has no entity on the layers,
// ask again. False with an empty array on Escape, Enter, Space or a right
// click. The caller removes the highlight. accept, when given, is the
// command's own check of the component picked, made by the host with the
// pick (a refused pick asks again at the keyboard, fails a script).
bool PickGjEntities(const std::wstring& layers, cad::ObjectIdArray& ids, double point[3],
                    const std::wstring& prompt, const GjPickCheck& accept = {});

// The window-message watch PickGjEntities registers while it waits: sets
// g_entSelWatchFlag by WatchedPickKeyState. The message itself goes on
// unchanged.
void WatchEntSelKeys(const ed::Msg* msg);
