#include "transfer/identifier_table.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "transfer/transfer_steps.h"

namespace uvo {
namespace {

ce::DatabaseHandle IdTable;

// The loaded pairs (old identifier, new identifier), ordered by old
// identifier and, among pairs of one old identifier, in table order: eight
// bytes a pair, found by binary search.
std::vector<std::pair<ce::CEOID, ce::CEOID>> IdentifierMap;

ce::CEOID ValueOf(const ce::CEPROPVAL& prop) {
  const auto* value = std::get_if<std::uint32_t>(&prop.val);
  return value != nullptr ? *value : 0;
}

}  // namespace

void CreateIdTable() {
  ce::CEGUID volume;
  if (!ce::MountVolume(kIdTableVolumePath, &volume, ce::CREATE_ALWAYS)) ShowPlainTransferError(u"Mount Temp is failed");
  ce::CEDBASEINFO info;
  info.dwFlags = ce::CEDB_VALIDNAME | ce::CEDB_VALIDTYPE | ce::CEDB_VALIDSORTSPEC;
  info.szDbaseName = kIdTableName;
  info.dwDbaseType = 0;
  info.wNumSortOrder = 2;
  info.rgSortSpecs[0] = {kTagOldIdentifier, ce::CEDB_SORT_CASEINSENSITIVE};
  info.rgSortSpecs[1] = {kTagNewIdentifier, ce::CEDB_SORT_CASEINSENSITIVE};
  if (ce::CreateDatabase(volume, info) == 0) ShowPlainTransferError(u"Create CEOID Database is failed");
  IdTable = ce::OpenDatabase(volume, 0, kIdTableName, ce::CEDB_AUTOINCREMENT);
  if (!IdTable) ShowPlainTransferError(u"Open IDTable is failed");
}

bool RecordIdentifierPair(ce::CEOID oldId, ce::CEOID newId) {
  const ce::CEPROPVAL pair[] = {{kTagOldIdentifier, 0, 0, oldId}, {kTagNewIdentifier, 0, 0, newId}};
  return ce::WriteRecordProps(IdTable, 0, pair) != 0;
}

void LoadIdentifierMap() {
  // One pass over the table loads what counting it first and then reading that many would.
  ce::SeekDatabase(IdTable, ce::CEDB_SEEK_BEGINNING, 0);
  IdentifierMap.clear();
  std::vector<ce::CEPROPVAL> props;
  while (ce::ReadRecordProps(IdTable, 1, &props) != 0) {
    if (props.size() >= 2) IdentifierMap.emplace_back(ValueOf(props[0]), ValueOf(props[1]));
  }
  std::ranges::stable_sort(IdentifierMap, {}, &std::pair<ce::CEOID, ce::CEOID>::first);
  CloseDatabase(IdTable);
}

bool LookUpNewIdentifier(ce::CEOID oldId, ce::CEOID* newId) {
  const auto it = std::ranges::lower_bound(IdentifierMap, oldId, {}, &std::pair<ce::CEOID, ce::CEOID>::first);
  if (it == IdentifierMap.end() || it->first != oldId) return false;
  *newId = it->second;
  return true;
}

void ReleaseIdentifierMap() {
  IdentifierMap = {};
}

}  // namespace uvo
