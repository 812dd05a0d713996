// The folder walker: mask matching and splitting, the order of hits, recursion, stopping,
// links, hidden files and deep trees.
#include "discovery/FileSearch.h"
#include "support/RecordingLayer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace snipwell {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Writes an empty file at name under dir; the names used below include subfolders such as
// sub/c.nds.
void Touch(const test::TempDir &dir, const std::string &name) {
  dir.Write(name, {});
}

// A search over a recorder that keeps every event.
struct Probe {
  test::RecordingLayer Layer;
  // The search's pump callback forwards to the recorder, so Layer.Pumps counts every pump and
  // Layer.OnPump can act in the middle of a walk.
  TFileSearch Search{[this] { Layer.Pump(); }};
  Lines Hits;          // fullpath + name, as a handler builds it
  Lines HitFolders;    // the fullpath argument of each hit
  Lines FolderChanges; // fullpath of each OnChangeFolder
  // The TSearchRec of each hit, at the same index as in Hits.
  std::vector<TSearchRec> Records;
  // How many times OnFinish ran; the tests expect one per completed Search and none when a handler
  // throws.
  int Finishes = 0;

  Probe() {
    Search.OnFileFind = [this](const std::string &fullpath, const TSearchRec &info) {
      Hits.push_back(fullpath + info.Name);
      HitFolders.push_back(fullpath);
      Records.push_back(info);
    };
    Search.OnChangeFolder = [this](const std::string &fullpath, const TSearchRec &) {
      FolderChanges.push_back(fullpath);
    };
    Search.OnFinish = [this](TFileSearch &) { ++Finishes; };
  }
};

// Returns lines.size() when the line is absent.
size_t IndexOf(const Lines &lines, const std::string &line) {
  return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
}

// Matching folds case only for ASCII letters, "*" may match nothing and may give characters back,
// "?" takes one character of a UTF-8 name, and an empty mask matches nothing.
TEST(MaskMatches, WildcardsAndCase) {
  const struct {
    const char *Mask;
    const char *Name;
    bool Expected;
  } cases[] = {
      {"*.nds", "game.nds", true},
      {"*.nds", "GAME.NDS", true},
      {"*.NDS", "game.nds", true},
      {"*.nds", ".nds", true},
      {"*.nds", ".hidden.nds", true},
      {"*.nds", "game.nds.bak", false},
      {"*.nds", "game.ndsx", false},
      {"*.nds", "game.nd", false},
      {"*.nds", "nds", false},
      {"*.gba", "a b; c | \"d\".gba", true},
      {"?.gba", "é.gba", true}, // "?" is one character, not one byte
      {"??.gba", "é.gba", false},
      {"x?z", "xyz", true},
      {"x?z", "xz", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"*ab", "aab", true}, // needs the "*" to give back a character
      {"*a*b", "xaxbxb", true},
      {"Game*", "game 1.nds", true},
      {"É*", "é.nds", false}, // only ASCII letters fold
      {"*", ".", true},
      {"*.*", "noextension", false},
      {"", "anything", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MaskMatches(c.Mask, c.Name), c.Expected) << c.Mask << " vs " << c.Name;
}

TEST(FileSearchMasks, SplittingAndTheCut) {
  using Masks = std::vector<std::pair<std::string, std::string>>;
  // Turns the search's parsed masks into folder and name pairs for comparison.
  auto split = [](const TFileSearch &search) {
    Masks masks;
    for (const auto &m : search.FullMasks())
      masks.emplace_back(m.Folder, m.Name);
    return masks;
  };
  test::RecordingLayer layer;
  TFileSearch search([&layer] { layer.Pump(); });
  const struct {
    std::string Text;
    Masks Expected;
  } cases[] = {
      {"/p/*.nds", {{"/p/", "*.nds"}}},
      {"/p/*.nds;*.gba", {{"/p/", "*.nds"}, {"/p/", "*.gba"}}},
      // A piece with its own folder part moves it and the pieces after it.
      {"/p/*.nds;sub/*.gba;*.zip", {{"/p/", "*.nds"}, {"/p/sub/", "*.gba"}, {"/p/sub/", "*.zip"}}},
      {"/p/*.nds;;*.gba", {{"/p/", "*.nds"}, {"/p/", ""}, {"/p/", "*.gba"}}},
      {"/p/*.nds;", {{"/p/", "*.nds"}}},
      {"/p/", {{"/p/", ""}}},
  };
  for (const auto &c : cases) {
    // Each case replaces the previous mask list on the same search object.
    search.SetSearchFile(c.Text);
    EXPECT_EQ(split(search), c.Expected) << c.Text;
  }

  // A folder path of 245 characters followed by the ROM masks loses the end of the second.
  const std::string folder = "/" + std::string(243, 'f') + "/";
  ASSERT_EQ(folder.size(), 245u);
  search.SetSearchFile(folder + "*.nds;*.gba");
  EXPECT_EQ(search.SearchFile().size(), 255u);
  EXPECT_EQ(split(search), (Masks{{folder, "*.nds"}, {folder, "*.gb"}}));
  // The cut counts characters, not bytes.
  std::string wide;
  // Each "é" is two bytes in UTF-8, so keeping 255 characters keeps 510 of the 600 bytes.
  for (int i = 0; i < 300; ++i)
    wide += "é";
  search.SetSearchFile(wide);
  EXPECT_EQ(search.SearchFile(), wide.substr(0, 255 * 2));

  // Folder and masks given apart: the folder is never cut and its ";" separates nothing.
  search.SetSearchIn(folder + "x;y/", "*.nds;*.gba");
  EXPECT_EQ(split(search), (Masks{{folder + "x;y/", "*.nds"}, {folder + "x;y/", "*.gba"}}));
}

TEST(FileSearch, CutMaskListFindsOnlyWhatTheCutMasksMatch) {
  test::TempDir dir;
  const std::string base = dir.Folder();
  ASSERT_LT(base.size(), 240u);
  // Pads with "f" characters so that base, the padding and the final separator come to exactly
  // 245.
  const std::string folder = base + std::string(245 - base.size() - 1, 'f') + "/";
  ASSERT_EQ(folder.size(), 245u);
  for (const char *name : {"a.nds", "b.gba", "c.gb"})
    Touch(dir, folder.substr(base.size()) + name);

  Probe probe;
  probe.Search.SetSearchFile(folder + "*.nds;*.gba");
  probe.Search.Search();
  EXPECT_EQ(probe.Hits, (Lines{folder + "a.nds", folder + "c.gb"}));
}

// root: a.nds b.gba sub/{c.nds d.GBA deep/{e.NDS f.txt}} other/{g.gba}
struct SampleTree {
  test::TempDir Dir;
  std::string Root = Dir.Folder();
  // Four folders: the root, sub, sub/deep and other; readme.txt and f.txt match no ROM mask.
  SampleTree() {
    for (const char *name :
         {"a.nds", "b.gba", "sub/c.nds", "sub/d.GBA", "sub/deep/e.NDS", "sub/deep/f.txt", "other/g.gba", "readme.txt"})
      Touch(Dir, name);
  }
};

// Each mask is a separate walk of the whole tree, so the three ".nds" hits, e.NDS included, all
// come before the three ".gba" hits, d.GBA included.
TEST(FileSearch, HitsComePerMaskThenFolderBeforeItsSubfolders) {
  SampleTree tree;
  Probe probe;
  probe.Search.SetSearchIn(tree.Root, "*.nds;*.gba");
  probe.Search.Search();

  const std::string &r = tree.Root;
  const Lines nds{r + "a.nds", r + "sub/c.nds", r + "sub/deep/e.NDS"};
  const Lines gba{r + "b.gba", r + "sub/d.GBA", r + "other/g.gba"};
  ASSERT_EQ(probe.Hits.size(), 6u);
  // Every ".nds" hit of the tree before the first ".gba" hit.
  EXPECT_EQ(std::set<std::string>(probe.Hits.begin(), probe.Hits.begin() + 3),
            std::set<std::string>(nds.begin(), nds.end()));
  EXPECT_EQ(std::set<std::string>(probe.Hits.begin() + 3, probe.Hits.end()),
            std::set<std::string>(gba.begin(), gba.end()));
  // Within a mask, a folder's own hits before those below it.
  EXPECT_LT(IndexOf(probe.Hits, nds[0]), IndexOf(probe.Hits, nds[1]));
  EXPECT_LT(IndexOf(probe.Hits, nds[1]), IndexOf(probe.Hits, nds[2]));
  EXPECT_LT(IndexOf(probe.Hits, gba[0]), IndexOf(probe.Hits, gba[1]));
  EXPECT_LT(IndexOf(probe.Hits, gba[0]), IndexOf(probe.Hits, gba[2]));
  // The events' fullpath is the hit's folder; FilesFound holds exactly what was reported.
  EXPECT_EQ(probe.HitFolders[IndexOf(probe.Hits, nds[2])], r + "sub/deep/");
  EXPECT_EQ(probe.Search.FilesFound, probe.Hits);
  EXPECT_EQ(probe.Finishes, 1);
  // The tree is walked once per mask, each folder announced before it is searched.
  EXPECT_EQ(probe.FolderChanges.size(), 2u * 4u);
  EXPECT_EQ(probe.FolderChanges.front(), r);
}

// With RecurseSubFolders off each mask still announces the root once, so it appears twice, and
// only the root's own files are hits.
TEST(FileSearch, WithoutRecursionOnlyTheTopFolderIsSearched) {
  SampleTree tree;
  Probe probe;
  probe.Search.SetSearchIn(tree.Root, "*.nds;*.gba");
  probe.Search.RecurseSubFolders = false;
  probe.Search.Search();
  EXPECT_EQ(probe.Hits, (Lines{tree.Root + "a.nds", tree.Root + "b.gba"}));
  EXPECT_EQ(probe.FolderChanges, (Lines{tree.Root, tree.Root}));
}

// Only the top folder is read, once for hits and once for the descent, so the pump count is fixed:
// one per hit plus two per directory entry, 2 + 2 × 5 = 12.
TEST(FileSearch, PumpsOncePerHitAndTwicePerEntryOfTheDescent) {
  test::TempDir dir;
  for (const char *name : {"a.nds", "b.txt", "c.nds"})
    Touch(dir, name);
  Probe probe;
  probe.Search.SetSearchIn(dir.Folder(), "*.nds");
  probe.Search.RecurseSubFolders = false;
  probe.Search.Search();
  // Two hits; the descent pass goes over ".", ".." and the three files.
  EXPECT_EQ(probe.Layer.Pumps, 2 + 2 * 5);
}

// x.nds is a folder whose name matches the mask, so it is reported with FaDirectory set and then
// searched, giving inner.nds after it.
TEST(FileSearch, FolderNamedLikeARomIsAHitAndIsWalkedInto) {
  test::TempDir dir;
  Touch(dir, "x.nds/inner.nds");
  Probe probe;
  probe.Search.SetSearchIn(dir.Folder(), "*.nds");
  probe.Search.Search();
  EXPECT_EQ(probe.Hits, (Lines{dir / "x.nds", dir / "x.nds/inner.nds"}));
  EXPECT_TRUE(probe.Records[0].Attr & FaDirectory);
  EXPECT_FALSE(probe.Records[1].Attr & FaDirectory);
}

// A name starting with "." is reported as hidden; its record carries the 1234-byte size and a
// nonzero time.
TEST(FileSearch, HiddenFilesAreHitsWithTheirDetails) {
  test::TempDir dir;
  dir.Write(".secret.nds", test::Bytes(1234, 0));
  Probe probe;
  probe.Search.SetSearchIn(dir.Folder(), "*.nds");
  probe.Search.Search();
  ASSERT_EQ(probe.Hits, (Lines{dir / ".secret.nds"}));
  const TSearchRec &record = probe.Records[0];
  EXPECT_EQ(record.Name, ".secret.nds");
  EXPECT_TRUE(record.Attr & FaHidden);
  EXPECT_EQ(record.Size(), 1234);
  EXPECT_GT(record.Time(), 0);
}

// Five folders of ten ".nds" files allow 50 hits; Stop is set from the pump hook at pump 30, as a
// timer would set it.
TEST(FileSearch, StopFromATimerEndsTheWalkAndFinishStillFiresOnce) {
  test::TempDir dir;
  for (int folder = 0; folder < 5; ++folder)
    for (int file = 0; file < 10; ++file)
      Touch(dir, "d" + std::to_string(folder) + "/f" + std::to_string(file) + ".nds");
  Probe probe;
  probe.Search.SetSearchIn(dir.Folder(), "*.nds;*.gba");
  size_t hitsAtStop = 0;
  size_t changesAtStop = 0;
  probe.Layer.OnPump = [&](int pump) {
    if (pump == 30) {
      probe.Search.Stop = true;
      hitsAtStop = probe.Hits.size();
      changesAtStop = probe.FolderChanges.size();
    }
  };
  probe.Search.Search();
  EXPECT_EQ(probe.Finishes, 1);
  EXPECT_GT(hitsAtStop, 0u);
  EXPECT_LT(hitsAtStop, 50u);
  EXPECT_EQ(probe.Hits.size(), hitsAtStop); // nothing reported after the stop
  EXPECT_EQ(probe.Search.FilesFound, probe.Hits);
  // The second mask still starts: its top folder is announced, and nothing more happens.
  ASSERT_EQ(probe.FolderChanges.size(), changesAtStop + 1);
  EXPECT_EQ(probe.FolderChanges.back(), dir.Folder());
  EXPECT_TRUE(probe.Search.Stop); // until the next search clears it
  probe.Layer.OnPump = nullptr;
  // The second search clears Stop and reports all 50 again; Hits keeps the earlier ones, hence
  // hitsAtStop + 50.
  probe.Search.Search();
  EXPECT_EQ(probe.Hits.size(), hitsAtStop + 50);
}

// A folder that does not exist still gets one OnChangeFolder per mask and one OnFinish, with no
// hits and no exception.
TEST(FileSearch, MissingFolderGivesNoHitsButItsEvents) {
  test::TempDir dir;
  Probe probe;
  probe.Search.SetSearchIn(dir / "missing/", "*.nds;*.gba");
  probe.Search.Search();
  EXPECT_TRUE(probe.Hits.empty());
  EXPECT_EQ(probe.FolderChanges, (Lines{dir / "missing/", dir / "missing/"}));
  EXPECT_EQ(probe.Finishes, 1);
}

TEST(FileSearch, UnreadableFolderIsPassedOver) {
  // Root ignores file permissions, so the locked folder would be read and the expectation would
  // not hold.
  if (::geteuid() == 0)
    GTEST_SKIP() << "permissions do not bind root";
  test::TempDir dir;
  Touch(dir, "locked/a.nds");
  Touch(dir, "open/b.nds");
  fs::permissions(dir / "locked", fs::perms::none);
  Probe probe;
  probe.Search.SetSearchIn(dir.Folder(), "*.nds");
  probe.Search.Search();
  // Permissions are restored before the checks so the temporary folder can be removed afterwards
  // whatever the result.
  fs::permissions(dir / "locked", fs::perms::owner_all);
  EXPECT_EQ(probe.Hits, (Lines{dir / "open/b.nds"}));
}

TEST(FileSearch, LinksToFoldersAreNeverWalkedIntoLinksToFilesAreHits) {
  test::TempDir dir;
  Touch(dir, "real/game.nds");
  fs::create_directory_symlink("..", dir / "real/loop");         // a loop
  fs::create_directory_symlink(dir / "real", dir / "alias.nds"); // a folder link named like a ROM
  fs::create_symlink(dir / "real/game.nds", dir / "shortcut.nds");
  fs::create_symlink(dir / "nowhere", dir / "dangling.nds");
  Probe probe;
  probe.Search.SetSearchIn(dir.Folder(), "*.nds");
  probe.Search.Search();
  EXPECT_EQ(
      std::set<std::string>(probe.Hits.begin(), probe.Hits.end()),
      (std::set<std::string>{dir / "real/game.nds", dir / "alias.nds", dir / "shortcut.nds", dir / "dangling.nds"}));
  EXPECT_EQ(probe.Hits.size(), 4u);
  const TSearchRec &alias = probe.Records[IndexOf(probe.Hits, dir / "alias.nds")];
  // The folder link is marked as both a link and a directory, the file link only as a link.
  EXPECT_EQ(alias.Attr & (FaSymLink | FaDirectory), FaSymLink | FaDirectory);
  const TSearchRec &shortcut = probe.Records[IndexOf(probe.Hits, dir / "shortcut.nds")];
  EXPECT_EQ(shortcut.Attr & (FaSymLink | FaDirectory), FaSymLink);
  EXPECT_EQ(shortcut.Size(), 0);
}

// Counts this process's open descriptors through /proc/self/fd, a Linux path; the iterator's own
// descriptor is included alike in every count.
size_t OpenHandles() {
  size_t count = 0;
  for ([[maybe_unused]] const auto &entry : fs::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

TEST(FileSearch, VeryDeepTreeIsWalkedWithBoundedHandles) {
  test::TempDir dir;
  // The tree is three times deeper than the number of folders the search may hold open at once.
  const int depth = 3 * static_cast<int>(TFileSearch::MaxOpenLevels);
  std::string relative;
  for (int level = 0; level < depth; ++level) {
    relative += "d/";
    // A file at every 50th level, levels 49, 99 and so on, plus bottom.gba, gives depth / 50 + 1
    // hits.
    if (level % 50 == 49)
      Touch(dir, relative + "x" + std::to_string(level) + ".gba");
  }
  Touch(dir, relative + "bottom.gba");
  Probe probe;
  probe.Search.SetSearchIn(dir.Folder(), "*.gba");
  const size_t before = OpenHandles();
  size_t most = 0;
  probe.Layer.OnPump = [&](int) { most = std::max(most, OpenHandles()); };
  probe.Search.Search();
  ASSERT_EQ(probe.Hits.size(), static_cast<size_t>(depth / 50 + 1));
  EXPECT_EQ(probe.Hits.back(), dir.Folder() + relative + "bottom.gba");
  // Deeper files have longer paths, so hits reported in order of depth are sorted by length.
  EXPECT_TRUE(std::is_sorted(probe.Hits.begin(), probe.Hits.end(),
                             [](const std::string &a, const std::string &b) { return a.size() < b.size(); }));
  // At every pump the open descriptors stay within MaxOpenLevels plus 2 of the starting count, and
  // all are closed once Search returns.
  EXPECT_LE(most, before + TFileSearch::MaxOpenLevels + 2);
  EXPECT_EQ(OpenHandles(), before);
}

// An exception from OnFileFind leaves Search, OnFinish is not called, and every folder the walk
// opened is closed again.
TEST(FileSearch, HandlerErrorEndsTheSearchWithoutFinishAndClosesTheFolders) {
  SampleTree tree;
  Probe probe;
  probe.Search.SetSearchIn(tree.Root, "*.nds");
  probe.Search.OnFileFind = [](const std::string &, const TSearchRec &) { throw std::runtime_error("handler"); };
  const size_t before = OpenHandles();
  EXPECT_THROW(probe.Search.Search(), std::runtime_error);
  EXPECT_EQ(probe.Finishes, 0);
  EXPECT_EQ(OpenHandles(), before);
}

} // namespace
} // namespace snipwell
