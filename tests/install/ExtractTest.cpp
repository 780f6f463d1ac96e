// Unpacking real tar.gz archives: the bundle comes out exact, hostile entries write nothing outside, and broken
// streams fail at the entry where they break.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "install/Bundles.h"
#include "install/TestTree.h"
#include "update/Extract.h"
#include "update/UpdateError.h"

namespace trelmark::update::test {
namespace {

// Packs trees and deliberately damaged or hostile streams into archives, unpacks them with
// extract_archive and inspects the disk afterwards. Each test works in its own TempDir and creates
// "dest" there first, because extraction does not create its destination. The hostile and broken
// cases are tables whose rows carry a function that builds the archive, and one loop per table
// runs them with a fresh folder for each row. The umask guard changes a process-wide setting for
// the rest of its scope and then restores it.
class UmaskOverride {
 public:
  // umask returns the mask it replaces, so one call both sets the new mask and saves the old one.
  explicit UmaskOverride(mode_t mask) : previous_(::umask(mask)) {}
  ~UmaskOverride() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// Uses lstat, so a symbolic link is described itself rather than its target. The return type needs
// the word struct because a function named stat exists too.
struct stat stat_of(const fs::path& path) {
  struct stat info{};
  ::lstat(path.c_str(), &info);
  return info;
}

class ExtractFormat : public ::testing::TestWithParam<const char*> {};

// A strict umask must not change the modes: they come from the archive.
TEST_P(ExtractFormat, RecreatesTheBundleExactly) {
  // The posix format can store fractions of a second, while gnu headers keep whole seconds. The
  // source gets nanoseconds only for posix, otherwise the time comparison below could not hold for
  // gnu.
  const bool pax = std::string(GetParam()) == "posix";
  const TempDir work;
  const fs::path top = work / "src/Whatever Name.app";
  make_release_bundle(top, pax);
  const std::string archive =
      make_archive(work / "src", {"Whatever Name.app"}, {std::string("--format=") + GetParam(), "--sparse"});
  const fs::path destination = work / "dest";
  fs::create_directory(destination);

  // Set only after the source and destination exist, so that 077 bears on the extraction and not
  // on the tree it is compared with. A file stored as 0755 would come out as 0700 if the mask were
  // applied.
  const UmaskOverride strict(077);
  ASSERT_TRUE(extract_archive(archive, destination));

  EXPECT_EQ(describe_tree(destination), expected_release_tree(top));
  EXPECT_EQ(mtimes(destination), mtimes(top));
  // The bundle folder's own entry lands on the destination itself.
  EXPECT_EQ(stat_of(destination).st_mode & 07777, 0750u);
  EXPECT_EQ(stat_of(destination).st_mtim.tv_sec, stat_of(top).st_mtim.tv_sec);
  EXPECT_EQ(stat_of(destination).st_mtim.tv_nsec, stat_of(top).st_mtim.tv_nsec);
  // Equal contents would also pass if the link were unpacked as a second copy; equal inode numbers
  // prove that both names are one file.
  EXPECT_EQ(stat_of(destination / "Contents/MacOS/trelmark-hardlink").st_ino,
            stat_of(destination / "Contents/MacOS/trelmark").st_ino);
}

INSTANTIATE_TEST_SUITE_P(TarFormats, ExtractFormat, ::testing::Values("gnu", "posix"));

// Packing "." gives entries such as ./Contents/Info.plist, so the dot takes the place of the
// bundle folder as the component that is dropped.
TEST(Extract, ArchiveOfTheBundleContentsUnpacksTheSame) {
  const TempDir work;
  make_marked_bundle(work / "src/Top.app", "new");
  const std::string archive = make_archive(work / "src/Top.app", {"."});
  fs::create_directory(work / "dest");
  ASSERT_TRUE(extract_archive(archive, work / "dest"));
  EXPECT_TRUE(is_marked_bundle(work / "dest", "new"));
}

TEST(Extract, ReplacesALinkAtTheEntryNameInsteadOfFollowingIt) {
  const TempDir work;
  write_file(work / "outside/victim", "victim");
  fs::create_directories(work / "links/Top.app");
  fs::create_symlink(work / "outside/victim", work / "links/Top.app/leaf");
  write_file(work / "files/Top.app/leaf", "mine");
  const fs::path tar_file = work / "a.tar";
  ASSERT_EQ(run({"tar", "-cf", tar_file.string(), "-C", (work / "links").string(), "Top.app/leaf"}), 0);
  // Appending gives the archive two entries of the same name, first the link and then the file. If
  // the second were written through the first, "mine" would end up in the victim. Appending needs
  // an uncompressed tar, so gzip comes last.
  ASSERT_EQ(run({"tar", "-rf", tar_file.string(), "-C", (work / "files").string(), "Top.app/leaf"}), 0);
  fs::create_directory(work / "dest");

  ASSERT_TRUE(extract_archive(gzip_file(tar_file), work / "dest"));
  EXPECT_EQ(read_file(work / "outside/victim"), "victim");
  EXPECT_FALSE(fs::is_symlink(work / "dest/leaf"));
  EXPECT_EQ(read_file(work / "dest/leaf"), "mine");
}

struct HostileCase {
  const char* name;
  // Only a prefix, since the rest of the message can hold the random path of the temporary folder.
  const char* message_prefix;
  // Builds the archive in `work`, whose folder "outside" holds a file "victim".
  std::function<std::string(const fs::path& work)> make;
};

// Each inner list holds the arguments of one tar run, and the runs add to the same file in order,
// so their order is the order of the entries. The first run creates the file.
std::string appended(const fs::path& work, const std::vector<std::vector<std::string>>& tar_runs) {
  const fs::path tar_file = work / "hostile.tar";
  for (std::vector<std::string> argv : tar_runs) {
    argv.insert(argv.begin(), {"tar", "-rf", tar_file.string()});
    // Thrown rather than asserted, because the ASSERT macros work only in functions that return
    // void.
    if (run(argv) != 0) throw std::runtime_error("tar failed");
  }
  return gzip_file(tar_file);
}

const HostileCase kHostileCases[] = {
    {"absolute path", "Refusing archive entry outside the bundle: /",
     [](const fs::path& work) {
       write_file(work / "outside/absolute", "planted");
       std::string archive = appended(work, {{"-P", (work / "outside/absolute").string()}});
       // The archive keeps the absolute name, so the file is removed here; if it reappears, the
       // extraction wrote it.
       fs::remove(work / "outside/absolute");
       return archive;
     }},
    {"dot-dot below the bundle folder", "Refusing archive entry outside the bundle: Top.app/../../",
     [](const fs::path& work) {
       write_file(work / "src/planted", "planted");
       // -P stops tar from stripping the leading part up to "..". With Top.app dropped, the entry
       // would climb from dest to the folder above `work`; with it kept, it would reach
       // work/outside. The test looks in both places.
       return appended(work, {{"-P", "--transform=s,^planted,Top.app/../../outside/planted,", "-C",
                               (work / "src").string(), "planted"}});
     }},
    {"dot-dot as the first component", "Refusing archive entry outside the bundle: ../",
     [](const fs::path& work) {
       write_file(work / "src/planted", "planted");
       return appended(
           work, {{"-P", "--transform=s,^planted,../outside/planted,", "-C", (work / "src").string(), "planted"}});
     }},
    {"file through an absolute link", "Refusing to write through a symbolic link: Top.app/link/planted",
     [](const fs::path& work) {
       // Two source trees are needed because Top.app/link is a link in the first entry and a
       // folder in the second.
       fs::create_directories(work / "a/Top.app");
       fs::create_symlink(work / "outside", work / "a/Top.app/link");
       write_file(work / "b/Top.app/link/planted", "planted");
       return appended(work, {{"-C", (work / "a").string(), "Top.app/link"},
                              {"-C", (work / "b").string(), "Top.app/link/planted"}});
     }},
    {"folder through a relative link", "Refusing to write through a symbolic link: Top.app/up/sub/",
     [](const fs::path& work) {
       fs::create_directories(work / "a/Top.app");
       // Once Top.app is dropped the link sits directly in dest, so ../outside leads to the folder
       // holding the victim.
       fs::create_symlink("../outside", work / "a/Top.app/up");
       fs::create_directories(work / "b/Top.app/up/sub");
       return appended(work, {{"-C", (work / "a").string(), "Top.app/up"},
                              {"-C", (work / "b").string(), "--no-recursion", "Top.app/up/sub"}});
     }},
    {"hard link to outside", "Refusing archive entry outside the bundle: Top.app/../../",
     [](const fs::path& work) {
       write_file(work / "src/a", "data");
       fs::create_hard_link(work / "src/a", work / "src/b");
       const fs::path tar_file = work / "hostile.tar";
       run({"tar", "-P", "--transform=s,^a$,Top.app/../../outside/victim,;s,^b$,Top.app/h,", "-cf",
            tar_file.string(), "-C", (work / "src").string(), "a", "b"});
       // Of two names for one inode, tar stores the first as a file and the second as a link to
       // it. Deleting the file entry leaves only the link h, so the refusal must come from the
       // link's target.
       run({"tar", "--delete", "-P", "-f", tar_file.string(), "Top.app/../../outside/victim"});
       return gzip_file(tar_file);
     }},
    {"hard link through a link", "Refusing to write through a symbolic link: Top.app/link/victim",
     [](const fs::path& work) {
       fs::create_directories(work / "a/Top.app");
       fs::create_symlink(work / "outside", work / "a/Top.app/link");
       write_file(work / "src/a", "data");
       fs::create_hard_link(work / "src/a", work / "src/b");
       const fs::path links = work / "links.tar";
       run({"tar", "--transform=s,^a$,Top.app/link/victim,;s,^b$,Top.app/h,", "-cf", links.string(), "-C",
            (work / "src").string(), "a", "b"});
       // If this file entry stayed, it would be refused first with the same message, and the hard
       // link would never be tried.
       run({"tar", "--delete", "-f", links.string(), "Top.app/link/victim"});
       const fs::path tar_file = work / "hostile.tar";
       run({"tar", "-cf", tar_file.string(), "-C", (work / "a").string(), "Top.app/link"});
       // -A adds the entries of links.tar after the symbolic link, so that link is already
       // unpacked when the hard link's target passes through it.
       run({"tar", "-Af", tar_file.string(), links.string()});
       return gzip_file(tar_file);
     }},
    {"a file as the bundle folder", "The archive's top entry is not a folder: README",
     [](const fs::path& work) {
       // A lone file has no component left once the first is dropped, so it would have to take the
       // place of the destination folder.
       write_file(work / "src/README", "not a bundle");
       return appended(work, {{"-C", (work / "src").string(), "README"}});
     }},
};

TEST(Extract, RefusesEntriesThatWouldWriteOutside) {
  for (const HostileCase& c : kHostileCases) {
    SCOPED_TRACE(c.name);
    const TempDir work;
    write_file(work / "outside/victim", "victim");
    const std::string archive = c.make(work.path());
    fs::create_directory(work / "dest");

    auto result = extract_archive(archive, work / "dest");
    ASSERT_FALSE(result);
    EXPECT_EQ(kind_of(result.error()), UpdateErrorKind::Io);
    EXPECT_TRUE(result.error().text.starts_with(c.message_prefix)) << result.error().text;
    // The listing catches added files and the next check catches an overwritten victim.
    EXPECT_EQ(listing(work / "outside"), std::vector<std::string>{"victim"});
    EXPECT_EQ(read_file(work / "outside/victim"), "victim");
    EXPECT_FALSE(fs::exists(work.path().parent_path() / "planted"));
    EXPECT_FALSE(fs::exists(work.path().parent_path() / "outside"));
  }
}

struct BrokenCase {
  const char* name;
  const char* message;  // part of the error text
  // Extraction does not undo earlier entries, so this says whether a-first.txt must already be on
  // disk when the error comes.
  bool fails_after_first_entry;
  std::function<std::string(const fs::path& tar_file)> corrupt;
};

// Bit 0 of that byte marks the final block and bits 1 and 2 hold the type, so 0x06 forces type 3
// and leaves the flag alone: 0x05 becomes 0x07.
std::string invalid_block_type(std::string gzip_member) {
  // With -n the header is 10 bytes; the next byte starts the first deflate block: BTYPE 11 is invalid.
  gzip_member[10] = static_cast<char>(gzip_member[10] | 0x06);
  return gzip_member;
}

const BrokenCase kBrokenCases[] = {
    {"plain tar without gzip", "Not a gzip stream", false,
     [](const fs::path& tar_file) { return read_file(tar_file); }},
    {"gzip cut short", "", true,
     [](const fs::path& tar_file) {
       const std::string whole = gzip_file(tar_file);
       // Random data hardly compresses, so 60% of the stream ends inside b-large.bin. Multiplying
       // before dividing matters, as 6 / 10 alone is 0 in integers.
       return whole.substr(0, whole.size() * 6 / 10);
     }},
    {"invalid deflate data in a later gzip member", "", true,
     [](const fs::path& tar_file) {
       const std::string tar = read_file(tar_file);
       const fs::path part = tar_file.parent_path() / "part.tar";
       // Split inside the large file, well after the first entry.
       write_file(part, tar.substr(0, 200 * 1024));
       // Compressed before `part` is overwritten with the remainder. The result is two gzip
       // members in a row: a valid one with the first 204,800 bytes of tar, then one that breaks
       // at its first block.
       std::string archive = gzip_file(part);
       write_file(part, tar.substr(200 * 1024));
       return archive + invalid_block_type(gzip_file(part));
     }},
    {"tar cut short", "Truncated", true,
     [](const fs::path& tar_file) {
       const std::string tar = read_file(tar_file);
       // Half of the tar also ends inside b-large.bin, but the gzip around it is complete, so the
       // tar reader has to notice the loss.
       write_file(tar_file, tar.substr(0, tar.size() / 2));
       return gzip_file(tar_file);
     }},
    {"not a tar stream", "", false,
     [](const fs::path& tar_file) {
       write_file(tar_file, random_bytes(100'000));
       return gzip_file(tar_file);
     }},
};

TEST(Extract, BrokenStreamsFailAtTheEntryWhereTheyBreak) {
  for (const BrokenCase& c : kBrokenCases) {
    SCOPED_TRACE(c.name);
    const TempDir work;
    write_file(work / "src/Top.app/Contents/a-first.txt", "first");
    write_file(work / "src/Top.app/Contents/b-large.bin", random_bytes(400'000));
    write_file(work / "src/Top.app/Contents/c-last.txt", "last");
    const fs::path tar_file = work / "a.tar";
    // Sorting fixes the order a, b, c; otherwise it would follow the directory's own order, and
    // the checks on the first and last file would mean nothing.
    ASSERT_EQ(run({"tar", "--sort=name", "-cf", tar_file.string(), "-C", (work / "src").string(), "Top.app"}), 0);
    const std::string archive = c.corrupt(tar_file);
    fs::create_directory(work / "dest");

    auto result = extract_archive(archive, work / "dest");
    ASSERT_FALSE(result);
    EXPECT_EQ(kind_of(result.error()), UpdateErrorKind::Io);
    EXPECT_FALSE(result.error().text.empty());
    EXPECT_NE(result.error().text.find(c.message), std::string::npos) << result.error().text;
    EXPECT_EQ(fs::exists(work / "dest/Contents/a-first.txt"), c.fails_after_first_entry);
    EXPECT_FALSE(fs::exists(work / "dest/Contents/c-last.txt"));
  }
}

TEST(Extract, MissingDestinationFails) {
  const TempDir work;
  make_marked_bundle(work / "src/Top.app", "new");
  // The archive itself is valid, so the absent folder is the only cause of failure.
  auto result = extract_archive(make_archive(work / "src", {"Top.app"}), work / "absent");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "No such file or directory");
}

}  // namespace
}  // namespace trelmark::update::test
