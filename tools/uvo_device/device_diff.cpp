/*
 * Compares two device states and reads such states from the attached device or from a backup.
 * Reading sorts objects into files, kept as size and digest, volumes, kept as databases of
 * records, and a registry image; a backup also gets a scope, so that what it does not cover is not
 * reported as a difference. Since identifiers change in a restore, records are labelled by hashes
 * of their content and of what they point to. The mail store's labels must exist before files are
 * compared, because message files are named after its records. FormatDiff turns the resulting
 * CategoryDiff list into text.
 */
#include "tools/uvo_device/device_diff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "engine/backup_gathering.h"
#include "engine/restore_plan.h"
#include "platform/kernel/device_paths_host.h"
#include "platform/kernel/files.h"
#include "platform/kernel/last_error.h"
#include "platform/objectstore/volume_reader.h"
#include "platform/registry/registry.h"
#include "tools/uvo_device/device_words.h"
#include "tools/uvo_device/host_backup.h"
#include "transfer/mail_export.h"
#include "transfer/mail_import.h"
#include "transfer/message_rename.h"

namespace uvotool {
namespace {

namespace fs = std::filesystem;

// The attribute bits a comparison looks at: those a copy or a restore carries.
constexpr std::uint32_t kComparedAttributes = ce::FILE_ATTRIBUTE_READONLY | ce::FILE_ATTRIBUTE_HIDDEN |
                                              ce::FILE_ATTRIBUTE_SYSTEM | ce::FILE_ATTRIBUTE_DIRECTORY |
                                              ce::FILE_ATTRIBUTE_ARCHIVE;

// Database and registry names are compared without regard to letter case.
std::u16string NameKey(std::u16string_view name) { return ce::FoldCase(name); }

// FNV-1a, 64 bits.
class Hasher {
 public:
  void Bytes(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i) hash_ = (hash_ ^ bytes[i]) * 1099511628211ull;
  }
  void Number(std::uint64_t value) { Bytes(&value, sizeof value); }
  // The length goes in ahead of the characters so that neighbouring texts do not run together:
  // "ab" then "c" feeds other bytes than "a" then "bc".
  void Text(std::u16string_view text) {
    Number(text.size());
    Bytes(text.data(), text.size() * sizeof(char16_t));
  }
  std::uint64_t Value() const { return hash_; }

 private:
  std::uint64_t hash_ = 1469598103934665603ull;
};

// The index of the held type goes in first, so a number 5 stored under two different types is
// hashed differently. Blobs carry their length as texts do. Changing the order of the alternatives
// in PropertyData changes the hashes.
void HashValue(Hasher& h, const ce::PropertyData& value) {
  h.Number(value.index());
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::u16string>) {
          h.Text(v);
        } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
          h.Number(v.size());
          h.Bytes(v.data(), v.size());
        } else if constexpr (std::is_same_v<T, ce::FileTime>) {
          h.Number(v.Ticks());
        } else {
          // What is left is hashed as raw bytes, which works only for types without padding; a new
          // alternative with padding or pointers needs a branch of its own.
          h.Bytes(&v, sizeof v);
        }
      },
      value);
}

// ---- Volumes: records labelled by content, references by what they point to.

constexpr std::int64_t kNoRecord = -1;

// One record as a vertex of a reference graph: base is what can be hashed without following
// references, and targets are positions in the vector that NodesOf returns, counted across the
// databases.
struct Node {
  std::size_t database = 0;
  std::uint64_t base = 0;            // the record's content, references left out
  std::vector<std::int64_t> targets;  // the records its identifiers point to, in order; kNoRecord for none
};

// Two passes: the first numbers the records across the databases, the second builds the nodes in
// the same order, so a reference can point ahead to a record not yet visited. With databases of 3
// and 2 records, the first record of the second one is number 3. A repeated identifier keeps its
// first position, but next still advances, so positions and nodes stay aligned.
std::vector<Node> NodesOf(const VolumeState& volume) {
  std::unordered_map<ce::CEOID, std::int64_t> index;
  std::int64_t next = 0;
  for (const DatabaseState& d : volume.databases) {
    for (const RecordState& r : d.records) index.emplace(r.oid, next++);
  }
  std::vector<Node> nodes;
  for (std::size_t d = 0; d < volume.databases.size(); ++d) {
    for (const RecordState& r : volume.databases[d].records) {
      Node node{d, 0, {}};
      Hasher h;
      h.Text(NameKey(volume.databases[d].info.szDbaseName));
      for (const ce::CEPROPVAL& p : r.props) {
        h.Number(p.propid);
        bool identifiers = false;
        // An identifier is kept out of the hash when it names a record of the volume, since a
        // restore gives records new ones. All ones go in instead, which says that there is a
        // reference here; Refined later adds which record it is.
        uvo::ForEachIdentifier(p, [&](std::uint32_t id) {
          identifiers = true;
          const auto at = index.find(id);
          node.targets.push_back(id == 0 || at == index.end() ? kNoRecord : at->second);
          // An identifier that names no record of the volume compares as its value.
          h.Number(node.targets.back() == kNoRecord ? std::uint64_t{id} : ~std::uint64_t{0});
        });
        if (!identifiers) HashValue(h, p.val);
      }
      node.base = h.Value();
      nodes.push_back(std::move(node));
    }
  }
  return nodes;
}

// How many records the labels of both volumes together tell apart.
std::size_t Distinct(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) {
  std::unordered_set<std::uint64_t> labels(a.begin(), a.end());
  labels.insert(b.begin(), b.end());
  return labels.size();
}

// One round: a record's new label is the hash of its old label and of the old labels of its
// targets, in order. The results go to a new vector because the targets must be read as the
// previous round left them.
std::vector<std::uint64_t> Refined(const std::vector<Node>& nodes, const std::vector<std::uint64_t>& labels) {
  std::vector<std::uint64_t> next(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    Hasher h;
    h.Number(labels[i]);
    for (std::int64_t t : nodes[i].targets) {
      // Two markers stand in for labels: 0 for no record and 1 for the record itself. Without the
      // second, a record pointing to itself would look like one pointing to another record with
      // the same content.
      h.Number(t == kNoRecord ? 0 : t == static_cast<std::int64_t>(i) ? 1 : labels[static_cast<std::size_t>(t)]);
    }
    next[i] = h.Value();
  }
  return next;
}

// Labels the records of both volumes together, each round folding in the
// labels of the records pointed to, until a round tells no more records of
// the two apart: then equal labels mean records equal down every chain of
// references.
void LabelRecords(const std::vector<Node>& a, const std::vector<Node>& b, std::vector<std::uint64_t>* la,
                  std::vector<std::uint64_t>* lb) {
  for (const Node& n : a) la->push_back(n.base);
  for (const Node& n : b) lb->push_back(n.base);
  std::size_t distinct = Distinct(*la, *lb);
  // Take two chains of three records, alike but for the last one: 4 labels at the start, 5 after
  // one round, 6 after two, and the third round finds no more and stops. The count cannot exceed
  // the number of records, and the bound ends the loop in any case.
  for (std::size_t round = 0; round <= a.size() + b.size(); ++round) {
    auto na = Refined(a, *la), nb = Refined(b, *lb);
    const std::size_t next = Distinct(na, nb);
    *la = std::move(na);
    *lb = std::move(nb);
    if (next == distinct) return;
    distinct = next;
  }
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Builds one line of text such as {0x0002001f "abc"}. References are shown by the name of the
// database they lead to, because the identifiers themselves may differ between two volumes that
// hold equal records. The owner map is built anew on each call, at the cost of a pass through the
// whole volume.
std::string DescribeRecord(const VolumeState& volume, const RecordState& record) {
  std::unordered_map<ce::CEOID, std::u16string> owner;
  for (const DatabaseState& d : volume.databases) {
    for (const RecordState& r : d.records) owner.emplace(r.oid, d.info.szDbaseName);
  }
  std::string out = "{";
  char buf[64];
  for (const ce::CEPROPVAL& p : record.props) {
    std::snprintf(buf, sizeof buf, "%s0x%08x ", out.size() > 1 ? ", " : "", p.propid);
    out += buf;
    if (uvo::HoldsIdentifiers(p.propid)) {
      std::string ids;
      uvo::ForEachIdentifier(p, [&](std::uint32_t id) {
        const auto at = owner.find(id);
        if (!ids.empty()) ids += " ";
        if (id == record.oid) {
          ids += "self";
        } else if (id != 0 && at != owner.end()) {
          ids += "->" + Quoted(ce::ToUtf8(at->second));
        } else {
          std::snprintf(buf, sizeof buf, "0x%08x", id);
          ids += buf;
        }
      });
      if (!ids.empty()) {
        out += ids;
        continue;
      }
    }
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::u16string>) {
            // Long texts are cut to 40 UTF-16 units, so two records that differ further on can
            // print alike though they are reported as different.
            out += Quoted(ce::ToUtf8(v.substr(0, 40)));
          } else if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>) {
            out += "blob " + std::to_string(v.size());
          } else if constexpr (std::is_same_v<T, ce::FileTime>) {
            out += "time " + std::to_string(v.Ticks());
          } else if constexpr (std::is_same_v<T, std::uint32_t>) {
            std::snprintf(buf, sizeof buf, "0x%08x", v);
            out += buf;
          } else {
            out += std::to_string(v);
          }
        },
        p.val);
  }
  return out + "}";
}

// Joins the counts that are not 0: 2 added, 0 removed and 1 changed give "2 added, 1 changed".
// With none left it gives "equal", and the comparisons set their equal flag by testing for just
// that word, so the two must change together.
std::string Counts(const std::vector<std::pair<std::size_t, const char*>>& counts) {
  std::string out;
  for (const auto& [n, what] : counts) {
    if (n == 0) continue;
    out += (out.empty() ? "" : ", ") + std::to_string(n) + " " + what;
  }
  return out.empty() ? "equal" : out;
}

// Compares the type and the sort orders in sequence; names are matched by the caller. The counts
// are equal by the time the specs are compared, and the cap limits the comparison to 16 specs
// should the count be larger.
bool SameInfo(const ce::CEDBASEINFOEX& a, const ce::CEDBASEINFOEX& b) {
  if (a.dwDbaseType != b.dwDbaseType || a.wNumSortOrder != b.wNumSortOrder) return false;
  return std::equal(a.rgSortSpecs.begin(), a.rgSortSpecs.begin() + std::min<std::size_t>(a.wNumSortOrder, 16),
                    b.rgSortSpecs.begin());
}

// The labels of the records of two volumes, in the order of their databases and records.
struct VolumeLabels {
  std::vector<std::uint64_t> a, b;
};

VolumeLabels LabelVolumes(const VolumeState& a, const VolumeState& b) {
  VolumeLabels labels;
  LabelRecords(NodesOf(a), NodesOf(b), &labels.a, &labels.b);
  return labels;
}

// labels: of a and b when both are there.
CategoryDiff CompareVolumes(const std::u16string& path, const VolumeState* a, const VolumeState* b,
                            const VolumeLabels* labels) {
  CategoryDiff diff{"volume " + ce::ToUtf8(path), "equal", {}, true};
  if (a == nullptr || b == nullptr) {
    diff.equal = false;
    diff.summary = a == nullptr ? "added" : "removed";
    return diff;
  }
  const std::vector<std::uint64_t>& la = labels->a;
  const std::vector<std::uint64_t>& lb = labels->b;
  std::map<std::u16string, std::size_t> da, db;
  for (std::size_t i = 0; i < a->databases.size(); ++i) da.emplace(NameKey(a->databases[i].info.szDbaseName), i);
  for (std::size_t i = 0; i < b->databases.size(); ++i) db.emplace(NameKey(b->databases[i].info.szDbaseName), i);
  std::size_t added = 0, removed = 0, changed = 0, recordsAdded = 0, recordsRemoved = 0;
  // Where the records of each database begin in the label lists.
  auto starts = [](const VolumeState& v) {
    // The list holds running sums: databases of 3 and 2 records give 0, 3, 5, so record r of the
    // second database has the label at 3 + r. This relies on NodesOf keeping the order of
    // databases and records.
    std::vector<std::size_t> s{0};
    for (const DatabaseState& d : v.databases) s.push_back(s.back() + d.records.size());
    return s;
  };
  const auto sa = starts(*a), sb = starts(*b);
  std::set<std::u16string> names;
  for (const auto& [k, i] : da) names.insert(k);
  for (const auto& [k, i] : db) names.insert(k);
  for (const std::u16string& name : names) {
    const auto ia = da.find(name), ib = db.find(name);
    if (ia == da.end() || ib == db.end()) {
      // A restore that fills a volume database by database leaves the other databases alone.
      if ((ia == da.end() && a->partial) || (ib == db.end() && b->partial)) continue;
      const DatabaseState& d = ia == da.end() ? b->databases[ib->second] : a->databases[ia->second];
      ++(ia == da.end() ? added : removed);
      diff.details.push_back(std::string(ia == da.end() ? "database added " : "database removed ") +
                             Quoted(ce::ToUtf8(d.info.szDbaseName)));
      continue;
    }
    const DatabaseState& x = a->databases[ia->second];
    const DatabaseState& y = b->databases[ib->second];
    const std::string quoted = Quoted(ce::ToUtf8(x.info.szDbaseName));
    if (!SameInfo(x.info, y.info)) {
      ++changed;
      diff.details.push_back("database changed " + quoted + " (type or sort orders)");
    }
    // Works as a difference of multisets: onlyA starts with the records of x, and each record of y
    // strikes out one with its label. Labels 7, 7, 9 against 7, 9, 9 leave one 7 removed and one 9
    // added. A multimap keeps the duplicates that a plain map would drop.
    std::multimap<std::uint64_t, std::size_t> onlyA, onlyB;
    for (std::size_t r = 0; r < x.records.size(); ++r) onlyA.emplace(la[sa[ia->second] + r], r);
    for (std::size_t r = 0; r < y.records.size(); ++r) {
      const auto match = onlyA.find(lb[sb[ib->second] + r]);
      if (match != onlyA.end()) {
        onlyA.erase(match);
      } else {
        onlyB.emplace(lb[sb[ib->second] + r], r);
      }
    }
    // There is no count of changed records: a record whose content changed has another label and
    // shows as one removed and one added. So does an otherwise equal record that points to a
    // changed one.
    recordsRemoved += onlyA.size();
    recordsAdded += onlyB.size();
    for (const auto& [label, r] : onlyA) diff.details.push_back(quoted + ": record removed " + DescribeRecord(*a, x.records[r]));
    for (const auto& [label, r] : onlyB) diff.details.push_back(quoted + ": record added " + DescribeRecord(*b, y.records[r]));
  }
  diff.summary = Counts({{added, "databases added"},
                         {removed, "databases removed"},
                         {changed, "databases changed"},
                         {recordsAdded, "records added"},
                         {recordsRemoved, "records removed"}});
  diff.equal = diff.summary == "equal";
  return diff;
}

// ---- Message files: named by identifiers of the mail store's records.

// The records of one side's mail store that the other side holds an equal of,
// by identifier: their labels.
using PairedRecords = std::unordered_map<ce::CEOID, std::uint64_t>;

struct MailPairing {
  PairedRecords a, b;
};

// A record is paired when its label occurs anywhere on the other side. The counter i follows the
// databases and records in the order the labels were made in, and has to advance for unpaired
// records too.
MailPairing PairMailRecords(const VolumeState& a, const VolumeState& b, const VolumeLabels& labels) {
  const std::unordered_set<std::uint64_t> inA(labels.a.begin(), labels.a.end()), inB(labels.b.begin(), labels.b.end());
  auto paired = [](const VolumeState& volume, const std::vector<std::uint64_t>& own,
                   const std::unordered_set<std::uint64_t>& other) {
    PairedRecords records;
    std::size_t i = 0;
    for (const DatabaseState& d : volume.databases) {
      for (const RecordState& r : d.records) {
        if (other.contains(own[i])) records.emplace(r.oid, own[i]);
        ++i;
      }
    }
    return records;
  };
  return {paired(a, labels.a, inB), paired(b, labels.b, inA)};
}

// What stands for a paired record in a match key: its label, between
// characters no file name holds, so it never meets a literal name.
std::optional<std::u16string> RecordToken(std::optional<std::uint32_t> id, const PairedRecords& records) {
  const auto at = id ? records.find(*id) : records.end();
  if (at == records.end()) return std::nullopt;
  char buf[24];
  std::snprintf(buf, sizeof buf, "<%016llx>", static_cast<unsigned long long>(at->second));
  return ce::FromUtf8(buf);
}

// The key that files of the two sides are matched by: the path key, but for
// message files (the identifier in their first eight characters, rotated by
// two) and attachment files (two identifiers, as in 1234abcd-11223344.att) in
// the mail store's folders, whose identifiers of paired records are replaced
// by the records' labels. A restore renames these files after the records'
// new identifiers.
std::u16string MatchKey(const std::u16string& key, const FileState& file, const PairedRecords& records) {
  if (records.empty() || (file.attributes & ce::FILE_ATTRIBUTE_DIRECTORY) != 0) return key;
  const std::size_t slash = file.path.rfind(u'\\');
  const std::u16string folder = PathKey(std::u16string_view(file.path).substr(0, slash));
  const std::u16string_view name = std::u16string_view(file.path).substr(slash + 1);
  if (folder == PathKey(uvo::kMessagingFolder)) {
    if (const auto token = RecordToken(uvo::MessageFileIdentifier(name), records)) {
      return folder + u"\\" + *token + NameKey(name.substr(8));
    }
  } else if (folder == PathKey(uvo::kAttachmentsFolder)) {
    if (const auto ids = uvo::AttachmentFileIdentifiersOf(name)) {
      const auto first = RecordToken(ids->message, records);
      const auto second = RecordToken(ids->attachment, records);
      // One paired identifier is enough. In 1234abcd-11223344.att, if the first is paired and the
      // second is not, the name in the key is the label's token followed by -11223344.att.
      if (first || second) {
        return folder + u"\\" + first.value_or(NameKey(name.substr(0, 8))) + u"-" +
               second.value_or(NameKey(name.substr(9, 8))) + u".att";
      }
    }
  }
  return key;
}

// ---- Files.

bool Below(std::u16string_view key, std::u16string_view folder) {
  // The separator after the prefix is checked so that \My Documents2\a is not taken as below \My
  // Documents. A folder is not below itself; callers that want it included test for it as well.
  const std::u16string prefix = PathKey(folder);
  return key.size() > prefix.size() && key.starts_with(prefix) && key[prefix.size()] == u'\\';
}

// Without a scope everything counts; with an empty one nothing does. A scope covers the device's
// own storage only, so an object with ram false is outside it whatever its path.
bool InScope(std::u16string_view key, bool ram, const std::optional<std::vector<std::u16string>>& scope) {
  if (!scope) return true;
  return ram && std::ranges::any_of(*scope, [&](const std::u16string& folder) {
           return folder == u"\\" || key == PathKey(folder) || Below(key, folder);
         });
}

std::string AttributeText(std::uint32_t attributes) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", attributes & kComparedAttributes);
  return buf;
}

using FileGroups = std::map<std::u16string, std::vector<const FileState*>>;

// The files of a side within the other side's scope, by match key.
FileGroups GroupFiles(const DeviceState& side, const DeviceState& other, const PairedRecords& records) {
  FileGroups groups;
  for (const auto& [k, f] : side.files) {
    // The filter takes the other side's scope: a device file that a backup does not cover would
    // otherwise show as removed or added. The groups point into side.files, so side has to outlive
    // them.
    if (InScope(k, f.ram, other.scope)) groups[MatchKey(k, f, records)].push_back(&f);
  }
  return groups;
}

// Pairs the files of one match key: a path key has one file a side, but
// records of equal content name several. Equal contents pair first, the rest
// in order; nullptr stands for no file.
std::vector<std::pair<const FileState*, const FileState*>> PairFiles(std::vector<const FileState*> xs,
                                                                     std::vector<const FileState*> ys) {
  std::vector<std::pair<const FileState*, const FileState*>> pairs;
  // With contents A, B against B, C, the two B are paired first and A is left with C: one change.
  // Pairing by position would report two. Used files are set to null, which the search has to
  // skip, and are erased afterwards.
  for (const FileState*& x : xs) {
    const auto y = std::ranges::find_if(
        ys, [&](const FileState* c) { return c != nullptr && c->size == x->size && c->digest == x->digest; });
    if (y == ys.end()) continue;
    pairs.emplace_back(x, *y);
    x = nullptr;
    *y = nullptr;
  }
  std::erase(xs, nullptr);
  std::erase(ys, nullptr);
  for (std::size_t i = 0; i < std::max(xs.size(), ys.size()); ++i) {
    pairs.emplace_back(i < xs.size() ? xs[i] : nullptr, i < ys.size() ? ys[i] : nullptr);
  }
  return pairs;
}

CategoryDiff CompareFiles(const DeviceState& a, const DeviceState& b, const MailPairing& mail) {
  CategoryDiff diff{"files", "equal", {}, true};
  std::size_t added = 0, removed = 0, changed = 0, attributes = 0;
  const FileGroups ga = GroupFiles(a, b, mail.a), gb = GroupFiles(b, a, mail.b);
  std::set<std::u16string> keys;
  for (const auto& [k, files] : ga) keys.insert(k);
  for (const auto& [k, files] : gb) keys.insert(k);
  for (const std::u16string& key : keys) {
    const auto ia = ga.find(key), ib = gb.find(key);
    for (const auto& [x, y] : PairFiles(ia == ga.end() ? std::vector<const FileState*>{} : ia->second,
                                        ib == gb.end() ? std::vector<const FileState*>{} : ib->second)) {
      if (x == nullptr || y == nullptr) {
        ++(x != nullptr ? removed : added);
        diff.details.push_back(std::string(x != nullptr ? "removed " : "added ") + ce::ToUtf8((x ? x : y)->path));
        continue;
      }
      // A file renamed after its record's new identifier is named by both names.
      const std::string named = ce::ToUtf8(x->path) + (PathKey(x->path) == PathKey(y->path) ? "" : " as " + ce::ToUtf8(y->path));
      if (x->size != y->size || x->digest != y->digest) {
        ++changed;
        diff.details.push_back("changed " + named);
      }
      if ((x->attributes & kComparedAttributes) != (y->attributes & kComparedAttributes)) {
        ++attributes;
        diff.details.push_back("attributes " + named + " " + AttributeText(x->attributes) + " -> " +
                               AttributeText(y->attributes));
      }
    }
  }
  diff.summary = Counts({{added, "added"}, {removed, "removed"}, {changed, "changed"}, {attributes, "attributes"}});
  diff.equal = diff.summary == "equal";
  return diff;
}

// ---- Registry.

using RegistryValues = std::map<std::u16string, const ce::host::RegistryValueImage*>;
using RegistryKeys = std::map<std::u16string, std::pair<std::u16string, RegistryValues>>;

// The keys of the roots that both images carry: a registry file of the system
// hive holds the classes root and the local machine, and a restore of it
// leaves the other roots as they are.
RegistryKeys KeysOf(const ce::host::RegistryImage& image, const ce::host::RegistryImage& other) {
  RegistryKeys keys;
  for (const auto& root : image.roots) {
    if (std::ranges::find(other.roots, root.root, &ce::host::RegistryRootImage::root) == other.roots.end()) continue;
    const std::u16string rootName = ce::FromUtf8(ce::host::RootKeyName(root.root));
    for (const auto& key : root.keys) {
      const std::u16string path = key.path.empty() ? rootName : rootName + u"\\" + key.path;
      // The folded path is the map key, while shown keeps the spelling for the output. The values
      // are pointers into image, which must outlive the result.
      auto& [shown, values] = keys[PathKey(path)];
      shown = path;
      for (const auto& v : key.values) values[NameKey(v.name)] = &v;
    }
  }
  return keys;
}

CategoryDiff CompareRegistry(const DeviceState& a, const DeviceState& b) {
  CategoryDiff diff{"registry", "equal", {}, true};
  // The equal flag stays true here: a side without a registry gives nothing to compare and does
  // not count as a difference.
  if (!a.registry || !b.registry) {
    diff.summary = "not compared (not in the backup)";
    return diff;
  }
  const RegistryKeys ka = KeysOf(*a.registry, *b.registry), kb = KeysOf(*b.registry, *a.registry);
  std::size_t keysAdded = 0, keysRemoved = 0, valuesAdded = 0, valuesRemoved = 0, valuesChanged = 0;
  std::set<std::u16string> keys;
  for (const auto& [k, v] : ka) keys.insert(k);
  for (const auto& [k, v] : kb) keys.insert(k);
  for (const std::u16string& key : keys) {
    const auto ia = ka.find(key), ib = kb.find(key);
    if (ia == ka.end() || ib == kb.end()) {
      ++(ia == ka.end() ? keysAdded : keysRemoved);
      diff.details.push_back(std::string(ia == ka.end() ? "key added " : "key removed ") +
                             ce::ToUtf8((ia == ka.end() ? ib : ia)->second.first));
      continue;
    }
    const RegistryValues& va = ia->second.second;
    const RegistryValues& vb = ib->second.second;
    std::set<std::u16string> names;
    for (const auto& [n, v] : va) names.insert(n);
    for (const auto& [n, v] : vb) names.insert(n);
    for (const std::u16string& name : names) {
      const auto xa = va.find(name), xb = vb.find(name);
      const std::string where = ce::ToUtf8(ia->second.first) + " " +
                                Quoted(ce::ToUtf8((xa == va.end() ? xb : xa)->second->name));
      if (xa == va.end() || xb == vb.end()) {
        ++(xa == va.end() ? valuesAdded : valuesRemoved);
        diff.details.push_back(std::string(xa == va.end() ? "value added " : "value removed ") + where);
      } else if (xa->second->type != xb->second->type || xa->second->data != xb->second->data) {
        ++valuesChanged;
        diff.details.push_back("value changed " + where);
      }
    }
  }
  diff.summary = Counts({{keysAdded, "keys added"},
                         {keysRemoved, "keys removed"},
                         {valuesAdded, "values added"},
                         {valuesRemoved, "values removed"},
                         {valuesChanged, "values changed"}});
  diff.equal = diff.summary == "equal";
  return diff;
}

// ---- Reading states.

std::uint64_t DigestOf(const fs::path& host, std::uint64_t* size, std::string* error) {
  std::ifstream in(host, std::ios::binary);
  if (!in) {
    *error = "cannot read " + host.string();
    return 0;
  }
  Hasher h;
  std::vector<char> buffer(1 << 16);
  *size = 0;
  // A file of 100000 bytes comes in as 65536 and 34464; the short read sets the stream's fail bit,
  // yet gcount still gives the bytes to hash, so the count and not the stream state decides what
  // is used.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto n = static_cast<std::size_t>(in.gcount());
    h.Bytes(buffer.data(), n);
    *size += n;
  }
  // The end of the file also makes the stream false, so bad() is asked to tell a real read error
  // from it. AddObject sees a failure by error not being empty, so error has to be empty on entry.
  if (in.bad()) *error = "cannot read " + host.string();
  return h.Value();
}

// Holds the one callback of the process, which SetReadProgress replaces and AddObject calls with
// the bytes just read. An empty function tests as false, and then nothing is reported.
std::function<void(std::uint64_t bytes)>& ReadProgress() {
  static std::function<void(std::uint64_t bytes)> onRead;
  return onRead;
}

// Adds the host file of a device path as a volume or a file; false with a reason.
bool AddObject(DeviceState* state, const std::u16string& path, const fs::path& host, std::uint32_t attributes, bool ram,
               std::string* error) {
  if (attributes & ce::FILE_ATTRIBUTE_DIRECTORY) {
    state->files[PathKey(path)] = {path, attributes, 0, 0, ram};
    return true;
  }
  // A volume goes to volumes and not to files, so it is compared by its records rather than by its
  // bytes, and its attributes are not kept.
  if (ce::host::IsVolumeFile(host)) {
    VolumeState volume{path, {}, false, ram};
    if (!ReadVolumeFile(host, &volume, error)) return false;
    state->volumes[PathKey(path)] = std::move(volume);
    std::error_code ec;
    if (ReadProgress()) ReadProgress()(fs::file_size(host, ec));
    return true;
  }
  FileState file{path, attributes, 0, 0, ram};
  file.digest = DigestOf(host, &file.size, error);
  if (!error->empty()) return false;
  if (ReadProgress()) ReadProgress()(file.size);
  state->files[PathKey(path)] = std::move(file);
  return true;
}

// Walks depth first from folder, which must end in a backslash because names are appended to it
// directly. A search that finds nothing counts as an empty folder.
bool WalkDevice(const std::u16string& folder, DeviceState* state, std::string* error) {
  ce::FindData data;
  const ce::FindHandle find = ce::FindFirstFile(folder + u"*.*", data);
  if (!find) return true;
  bool ok = true;
  do {
    const std::u16string path = folder + data.name;
    const auto resolved = ce::host::ResolveDevicePath(path);
    // In a do loop continue goes to the condition, so the search still moves on to the next name.
    if (!resolved) continue;
    const bool ram = resolved->area == ce::host::PathArea::Ram;
    // The folder's own entry is added before its contents. The first failure skips the descent and
    // ends the loop here and, through the returned value, in the callers above; the find handle is
    // still closed.
    ok = AddObject(state, path, resolved->hostPath, data.attributes, ram, error) &&
         ((data.attributes & ce::FILE_ATTRIBUTE_DIRECTORY) == 0 || WalkDevice(path + u"\\", state, error));
  } while (ok && ce::FindNextFile(find, data));
  ce::FindClose(find);
  return ok;
}

// Adds the key itself, then its subkeys, so a parent stands before its children in root->keys.
// Paths are relative to the root, whose own path is empty; a subkey that cannot be opened is
// passed over with what lies below it.
void ReadRegistryKey(ce::HKEY key, const std::u16string& path, ce::host::RegistryRootImage* root) {
  ce::host::RegistryKeyImage image{path, {}};
  ce::host::RegistryValueImage value;
  for (std::uint32_t i = 0; ce::RegEnumValue(key, i, &value.name, &value.type, &value.data) == 0; ++i) {
    image.values.push_back(value);
  }
  root->keys.push_back(std::move(image));
  std::u16string name;
  for (std::uint32_t i = 0; ce::RegEnumKeyEx(key, i, &name) == 0; ++i) {
    ce::HKEY child;
    if (ce::RegOpenKeyEx(key, name, &child) != 0) continue;
    ReadRegistryKey(child, path.empty() ? name : path + u"\\" + name, root);
    ce::RegCloseKey(child);
  }
}


// An exported mail store's records still refer to one another, as the import
// pairs them, by the identifiers they had in the live store (each record's
// own in tag 0x80010013); known by those, they point to each other.
void NameRecordsByOwnIdentifier(VolumeState* volume) {
  for (DatabaseState& d : volume->databases) {
    for (RecordState& r : d.records) {
      const auto own = std::ranges::find(r.props, uvo::kTagRecordIdentifier, &ce::CEPROPVAL::propid);
      if (own == r.props.end()) continue;
      if (const auto* id = std::get_if<std::uint32_t>(&own->val)) r.oid = *id;
    }
  }
}

struct Entry {
  std::u16string path;
  fs::path host;
  std::uint32_t attributes = 0;
};

// Unpacks the archive at host path below folder; the entries as device paths below base.
bool Unpack(const fs::path& archive, const fs::path& folder, std::u16string_view base, std::vector<Entry>* entries,
            std::string* error) {
  uvo::ZipReaderPtr reader = OpenHostArchive(archive.string());
  if (!reader) {
    *error = archive.string() + " holds no readable ZIP archive";
    return false;
  }
  fs::create_directories(folder);
  uvo::ZipSetBaseFolder(reader.get(), ce::FromUtf8(folder.string()));
  uvo::ZipEntryInfo info;
  uvo::ZipGetEntryInfo(reader.get(), -1, info);
  const int count = info.index;
  for (int i = 0; i < count; ++i) {
    if (!uvo::ZipGetEntryInfo(reader.get(), i, info) || uvo::ZipExtractEntry(reader.get(), i, info.name) != uvo::kEntryDone) {
      *error = archive.string() + ": entry " + std::to_string(i) + " cannot be read";
      return false;
    }
    std::u16string name = info.name;
    // ZIP names use slashes and may end in one for a folder; "My Documents/a/" below an empty base
    // becomes \My Documents\a. The host path keeps the name as the archive has it.
    std::ranges::replace(name, u'/', u'\\');
    while (!name.empty() && name.back() == u'\\') name.pop_back();
    if (name.empty()) continue;
    entries->push_back({std::u16string(base) + u"\\" + name, folder / ce::ToUtf8(info.name),
                        info.attributes | (info.folder ? ce::FILE_ATTRIBUTE_DIRECTORY : 0)});
  }
  return true;
}

}  // namespace

std::u16string PathKey(std::u16string_view path) { return ce::host::DevicePathKey(path); }

std::vector<CategoryDiff> CompareStates(const DeviceState& a, const DeviceState& b) {
  std::set<std::u16string> paths;
  for (const auto& [k, v] : a.volumes) {
    // A volume that one side lacks is taken up only if that side's scope covers it; one that both
    // hold is compared in any case.
    if (b.volumes.contains(k) || InScope(k, v.ram, b.scope)) paths.insert(k);
  }
  for (const auto& [k, v] : b.volumes) {
    if (a.volumes.contains(k) || InScope(k, v.ram, a.scope)) paths.insert(k);
  }
  std::map<std::u16string, VolumeLabels> labels;  // of the volumes both hold
  for (const std::u16string& key : paths) {
    const auto ia = a.volumes.find(key), ib = b.volumes.find(key);
    if (ia != a.volumes.end() && ib != b.volumes.end()) labels.emplace(key, LabelVolumes(ia->second, ib->second));
  }
  // The labels of the mail store serve twice: here to match message files whose names changed with
  // the record identifiers, and below to compare the records. If a side lacks the store, the
  // pairing is empty and files match by path.
  const auto mail = labels.find(PathKey(uvo::kMailStorePath));
  std::vector<CategoryDiff> diff{CompareFiles(
      a, b,
      mail == labels.end() ? MailPairing{}
                           : PairMailRecords(a.volumes.at(mail->first), b.volumes.at(mail->first), mail->second))};
  for (const std::u16string& key : paths) {
    const auto ia = a.volumes.find(key), ib = b.volumes.find(key);
    const VolumeState* va = ia == a.volumes.end() ? nullptr : &ia->second;
    const VolumeState* vb = ib == b.volumes.end() ? nullptr : &ib->second;
    const auto l = labels.find(key);
    diff.push_back(CompareVolumes((va ? va : vb)->path, va, vb, l == labels.end() ? nullptr : &l->second));
  }
  diff.push_back(CompareRegistry(a, b));
  return diff;
}

std::string FormatDiff(const std::vector<CategoryDiff>& diff, bool verbose) {
  std::string out;
  for (const CategoryDiff& c : diff) {
    out += c.name + ": " + c.summary + "\n";
    if (!verbose) continue;
    for (const std::string& line : c.details) out += "  " + line + "\n";
  }
  return out;
}

bool ReadVolumeFile(const fs::path& host, VolumeState* volume, std::string* error) {
  ce::host::VolumeReader reader;
  std::vector<ce::host::VolumeDatabase> databases;
  // A failure at one step skips the rest. The databases read until then stay in volume, so a
  // caller must drop it when false comes back.
  bool ok = reader.Open(host) && reader.Databases(&databases);
  for (std::size_t i = 0; ok && i < databases.size(); ++i) {
    DatabaseState d{databases[i].info, {}};
    ok = reader.ReadRecords(databases[i].oid, [&](ce::CEOID oid, std::vector<ce::CEPROPVAL>& props) {
      d.records.push_back({oid, std::move(props)});
      return true;
    });
    volume->databases.push_back(std::move(d));
  }
  if (!ok) *error = "cannot read the volume " + host.string() + ": " + ErrorInWords(ce::GetLastError());
  return ok;
}

ce::host::RegistryImage ReadDeviceRegistry() {
  ce::host::RegistryImage registry;
  for (ce::HKEY root : {ce::HKEY_CLASSES_ROOT, ce::HKEY_CURRENT_USER, ce::HKEY_LOCAL_MACHINE, ce::HKEY_USERS}) {
    registry.roots.push_back({root.value, {}});
    // The pointer to the last root stays valid, as no root is added while the keys below it are
    // read.
    ReadRegistryKey(root, u"", &registry.roots.back());
  }
  return registry;
}

void SetReadProgress(std::function<void(std::uint64_t bytes)> onRead) { ReadProgress() = std::move(onRead); }

bool ReadDeviceState(DeviceState* state, std::string* error) {
  if (!WalkDevice(u"\\", state, error)) return false;
  state->registry = ReadDeviceRegistry();
  return true;
}

bool ReadBackupState(const fs::path& backup, const fs::path& work, DeviceState* state, std::string* error) {
  if (!ReadHostTrailer(backup.string(), error)) return false;
  std::vector<Entry> entries;
  if (!Unpack(backup, work / "archive", u"", &entries, error)) return false;
  // An empty scope covers nothing; the steps below add what the backup turns out to hold.
  state->scope.emplace();
  bool full = false, myDocuments = false;
  std::map<std::u16string, const Entry*> pieces;
  for (const Entry& e : entries) {
    const std::u16string key = PathKey(e.path);
    const auto piece =
        std::ranges::find_if(uvo::kRestorePlan, [&](const uvo::RestorePiece& p) { return PathKey(p.path) == key; });
    if (piece != std::end(uvo::kRestorePlan)) {
      // A piece is kept aside and not added as a file: the loop over the plan below puts its
      // contents into the registry or the live volume. The pointer stays valid because entries
      // does not grow any more.
      pieces[key] = &e;
      continue;
    }
    if (key == PathKey(uvo::kStagingFolder) || Below(key, uvo::kStagingFolder)) continue;
    myDocuments |= key == PathKey(u"\\My Documents") || Below(key, u"\\My Documents");
    // One entry outside \My Documents makes the backup full: with \My Documents\a.txt alone the
    // scope is that folder, and with \Windows\b.txt added it is the whole storage.
    full |= !(key == PathKey(u"\\My Documents") || Below(key, u"\\My Documents"));
    if (!AddObject(state, e.path, e.host, e.attributes, true, error)) return false;
  }
  if (full) {
    state->scope->push_back(u"\\");
  } else if (myDocuments) {
    state->scope->push_back(u"\\My Documents");
  }
  int unpacked = 0;
  // The plan's order counts, not the archive's, because a later piece can replace what an earlier
  // one put into the same volume.
  for (const uvo::RestorePiece& p : uvo::kRestorePlan) {
    const auto found = pieces.find(PathKey(p.path));
    if (found == pieces.end()) continue;
    const fs::path& host = found->second->host;
    if (p.putBack == uvo::PutBack::kRestoreRegistry) {
      std::ifstream in(host, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      state->registry = ce::host::ParseRegistryFile(text, error);
      if (!state->registry) {
        *error = ce::ToUtf8(p.path) + ": " + *error;
        return false;
      }
      continue;
    }
    const bool mailStore = p.putBack == uvo::PutBack::kImportMail;
    VolumeState volume{std::u16string(p.live), {}, p.putBack != uvo::PutBack::kReplaceVolume, true};
    if (!ReadVolumeFile(host, &volume, error)) return false;
    // Has to come before the volume is merged or moved into the state, for the labels are later
    // computed from these identifiers.
    if (mailStore) NameRecordsByOwnIdentifier(&volume);
    VolumeState& target = state->volumes[PathKey(p.live)];
    if (volume.partial && target.partial) {
      // A second import or restore into the same volume replaces only its own databases.
      for (DatabaseState& d : volume.databases) {
        // With databases A and B in the target and B and C in the piece, the result holds the old
        // A and the new B and C.
        std::erase_if(target.databases, [&](const DatabaseState& t) {
          return NameKey(t.info.szDbaseName) == NameKey(d.info.szDbaseName);
        });
        target.databases.push_back(std::move(d));
      }
    } else {
      target = std::move(volume);
    }
    if (!mailStore || p.messages.empty()) continue;
    // The mail store's message files come back from the archive beside it, in
    // place of those the device had; a full backup carries them as files.
    const auto zip = std::ranges::find_if(entries, [&](const Entry& e) { return PathKey(e.path) == PathKey(p.messages); });
    if (zip == entries.end()) continue;
    // Message files from the general entries are dropped first, so that none of them survives next
    // to the archive's set; the folders stay.
    std::erase_if(state->files, [](const auto& f) {
      return Below(f.first, uvo::kMessagingFolder) && (f.second.attributes & ce::FILE_ATTRIBUTE_DIRECTORY) == 0;
    });
    std::vector<Entry> messages;
    // Names in the message archive are relative to \Windows. The counter gives each archive a
    // folder of its own, messages1, messages2 and so on, so their files do not overwrite one
    // another.
    if (!Unpack(zip->host, work / ("messages" + std::to_string(++unpacked)), u"\\Windows", &messages, error)) {
      return false;
    }
    for (const Entry& e : messages) {
      if (!AddObject(state, e.path, e.host, e.attributes, true, error)) return false;
    }
    // A full backup already has the root in its scope; any other must add the folder, or the
    // device's message files there would be left out of the comparison.
    if (!full) state->scope->push_back(std::u16string(uvo::kMessagingFolder));
  }
  // The staging folder's own entry and the archives of message files are gone after a restore.
  for (const uvo::RestorePiece& p : uvo::kRestorePlan) {
    if (!p.messages.empty()) state->files.erase(PathKey(p.messages));
  }
  return true;
}

}  // namespace uvotool
