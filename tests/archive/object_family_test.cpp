// The object family: class records, the owning list and its iterator, and
// what destroying an archive object releases, seen through the allocator
// double.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "archive/archive.h"
#include "platform/os2.h"
#include "tests/archive/archive_fixture.h"

namespace zptest {
namespace {

using zpwriter::ArchivePlan;

class ObjectFamily : public ArchiveTest {
 protected:
  // The entry and its name come from rtl::malloc, so the allocator double sees them and the item
  // can release them when it is deleted. Only name and packageIndex are set here; a test that
  // reads other fields must fill them first.
  QVFileLI* makeFileItem(const char* name) {
    FileEntry* e = static_cast<FileEntry*>(rtl::malloc(sizeof(FileEntry)));
    e->name = static_cast<char*>(rtl::malloc(std::strlen(name) + 1));
    std::strcpy(e->name, name);
    e->packageIndex = 1;
    return new (std::nothrow) QVFileLI(e);
  }
};

TEST_F(ObjectFamily, ClassRecordsNameTheClassesAndTheirBase) {
  struct Case {
    const ClassRecord* record;
    const char* name;
  } cases[] = {{&QVARCHIVE_CLASS, "QVArchive"},
               {&QVFILELI_CLASS, "QVFileLI"},
               {&QVPACKHEADERLI_CLASS, "QVPackHeaderLI"},
               {&QVFILEHEADERLI_CLASS, "QVFileHeaderLI"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(c.record->name, c.name);
    // Records are compared by address, so each class must point at the one shared BSROOT_CLASS
    // object; the chain ends there with a null base.
    EXPECT_EQ(c.record->base, &BSROOT_CLASS) << c.name;
  }
  EXPECT_STREQ(BSROOT_CLASS.name, "BSRoot");
  EXPECT_EQ(BSROOT_CLASS.base, nullptr);
  QVArchive archive;
  EXPECT_EQ(archive.classRecord, &QVARCHIVE_CLASS);
}

TEST_F(ObjectFamily, FreshObjectHoldsDefaultsAndReleasesNothing) {
  {
    // The inner scope runs the destructor before the allocation log and the close count are
    // checked below.
    QVArchive archive;
    EXPECT_EQ(archive.archiveHandle(), -1);
    EXPECT_EQ(archive.outputHandle(), -1);
    EXPECT_EQ(archive.scriptText(), nullptr);
    EXPECT_EQ(archive.extendedData(), nullptr);
    EXPECT_EQ(archive.archivePath()[0], '\0');
    EXPECT_EQ(archive.packageList().begin(), archive.packageList().end());
    EXPECT_EQ(archive.fileList().header.tag, LIST_TAG);
    EXPECT_EQ(archive.fileList().ownsItems, 1);
    // The header is checked byte by byte, so a field added later is covered as well.
    const uint8_t* h = reinterpret_cast<const uint8_t*>(&archive.header());
    EXPECT_TRUE(std::all_of(h, h + sizeof archive.header(), [](uint8_t b) { return b == 0; }));
    // With an empty package list the lookup fails before any seek, so the result is not
    // ARCERR_SEEK even though no file is open.
    EXPECT_EQ(archive.extractPackage(1), ARCERR_PACKAGE_NOT_FOUND);
  }
  EXPECT_TRUE(faults_.allocLog().empty());
  EXPECT_EQ(faults_.CallsCounted("close"), 0u);
}

TEST_F(ObjectFamily, ListAppendsAndIteratesInOrder) {
  OwningList<QVFileLI> list;
  // The list deletes these items when it goes out of scope, so the test must not delete them
  // itself.
  list.ownsItems = 1;
  QVFileLI* items[3] = {makeFileItem("a"), makeFileItem("b"), makeFileItem("c")};
  ListNode* first = list.append(items[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(list.header.first, first);
  EXPECT_EQ(list.header.last, first);
  EXPECT_EQ(list.count(), 1);
  list.append(items[1]);
  list.append(items[2]);
  EXPECT_EQ(list.count(), 3);
  int i = 0;
  for (auto it = list.begin(); it != list.end(); ++it) EXPECT_EQ(*it, items[i++]);
  EXPECT_EQ(i, 3);
  auto it = list.begin();
  // Three steps from the first of three nodes pass the last one; a fourth must not follow a null
  // node.
  ++it;
  ++it;
  ++it;
  EXPECT_EQ(it, list.end());
  EXPECT_EQ(++it, list.end());  // the end stays the end
}

TEST_F(ObjectFamily, ListSkipsNullItemsAndRefusesWhenUninitialised) {
  {
    OwningList<QVFileLI> list;
    list.ownsItems = 1;
    // A null item still gets a node of its own, and the list's destructor has to cope with it
    // while releasing the rest.
    ASSERT_NE(list.append(nullptr), nullptr);
    ASSERT_NE(list.append(makeFileItem("x")), nullptr);
  }
  EXPECT_EQ(faults_.liveBlocks(), 0u);  // both nodes, the item, its entry and name

  OwningList<QVFileLI> broken;
  // Clearing the tag marks the list as uninitialised: append then refuses, and iteration sees an
  // empty range. A refused item stays with the caller.
  broken.header.tag = 0;
  QVFileLI* item = makeFileItem("y");
  EXPECT_EQ(broken.append(item), nullptr);
  EXPECT_EQ(broken.begin(), broken.end());
  delete item;  // not owned by the list

  // No node to be had: the list stays as it was.
  OwningList<QVFileLI> list;
  // The item is made before the fault is armed, because makeFileItem calls malloc too and would
  // otherwise take the failure meant for the list node.
  QVFileLI* kept = makeFileItem("z");
  faults_.FailNth("malloc", 1);
  EXPECT_EQ(list.append(kept), nullptr);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.header.first, nullptr);
  delete kept;
}

// 3 packages and 110 files release 3 package records, 110 names, 110 file
// entries, 113 items and 113 nodes, every package item before the first
// file item.
TEST_F(ObjectFamily, DestructionReleasesEverythingPackagesFirst) {
  ArchivePlan plan;
  // 50 + 35 + 25 gives the 110 files; with the 3 packages that makes 113 items and as many nodes.
  int counts[3] = {50, 35, 25};
  for (int p = 0; p < 3; ++p) {
    std::vector<zpwriter::EntryPlan> entries;
    for (int f = 0; f < counts[p]; ++f)
      entries.push_back(Entry("p" + std::to_string(p) + "f" + std::to_string(f) + ".txt", "x",
                              METHOD_STORED));
    plan.packages.push_back(Package(static_cast<int16_t>(p + 1), entries));
  }
  std::string path = writeArchive(plan);

  // Every block is labelled while the archive is alive, since the addresses can only be compared,
  // not followed, once the destructor has run.
  std::map<void*, std::string> kind;  // address -> what it is
  std::set<void*> packageItems, fileItems;
  {
    QVArchive archive;
    ASSERT_EQ(archive.openArchive(path.c_str()), NO_ERROR);
    EXPECT_EQ(archive.packageList().count(), 3);
    EXPECT_EQ(archive.fileList().count(), 110);
    for (ListNode* n = archive.packageList().header.first; n != nullptr; n = n->next) {
      auto* item = static_cast<QVPackHeaderLI*>(n->item);
      kind[n] = "node";
      kind[item] = "package item";
      kind[item->packageHeader] = "package record";
      packageItems.insert(item);
    }
    for (ListNode* n = archive.fileList().header.first; n != nullptr; n = n->next) {
      auto* item = static_cast<QVFileLI*>(n->item);
      kind[n] = "node";
      kind[item] = "file item";
      kind[item->fileEntry] = "file entry";
      kind[item->fileEntry->name] = "name";
      fileItems.insert(item);
    }
    // Closing and clearing the log come last in the scope, so the log read below holds the
    // destructor's work alone.
    archive.closeArchive();
    faults_.clearAllocLog();
  }
  std::map<std::string, int> released;
  // SIZE_MAX means that no file item has been seen yet. It would satisfy the order check by
  // itself, so the counts below are needed to prove that items were released at all.
  size_t lastPackageItem = 0, firstFileItem = SIZE_MAX, index = 0;
  for (const auto& ev : faults_.allocLog()) {
    // An allocation in between could reuse a freed address and make its label wrong.
    ASSERT_TRUE(ev.isFree) << "destruction allocates nothing";
    auto k = kind.find(ev.address);
    // An address without a label is a block that was not reached through either list, so the whole
    // log must be 3 + 110 + 110 + 113 + 113 = 449 releases.
    ASSERT_NE(k, kind.end()) << "released a block it did not own";
    ++released[k->second];
    if (packageItems.count(ev.address)) lastPackageItem = index;
    if (fileItems.count(ev.address) && firstFileItem == SIZE_MAX) firstFileItem = index;
    ++index;
  }
  EXPECT_EQ(released["package record"], 3);
  EXPECT_EQ(released["name"], 110);
  EXPECT_EQ(released["file entry"], 110);
  EXPECT_EQ(released["package item"] + released["file item"], 113);
  EXPECT_EQ(released["node"], 113);
  EXPECT_LT(lastPackageItem, firstFileItem);
  // The counts cover labelled blocks only; this also catches a block that opening the archive left
  // behind outside the two lists.
  EXPECT_EQ(faults_.liveBlocks(), 0u);
}

}  // namespace
}  // namespace zptest
