/*
 * Tests how FileOpen finds a file inside .pkz packages when it is not on disk. For a path such as
 * data/tracks/t1/tex/a.tga it searches the packages named after the path's folders, innermost
 * first (tex.pkz beside tex, then t1.pkz, and so on). It matches the member path below the
 * package's folder without regard to case, and treats backslashes as slashes. Packages come either
 * from the real zip program, and those tests are skipped without a POSIX shell, or from ZipBuild.
 * ZipBuild's recorded offsets let the damage cases patch single header fields. Load goes through
 * FileOpen alone. LoadIndexed adds a PackageIndex and a size limit through FileLookup.
 * FileReadPackageMember and FileFindInPackages are also called directly, giving 0 for found, 1 for
 * missing or failed, and 2 for too large.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/posix_tools.h"
#include "common/scratch_dir.h"
#include "fixtures/cipher_fixture.h"
#include "fixtures/zip_fixture.h"
#include "support/file.h"
#include "support/package.h"

namespace {

// Runs the real zip program in folder; returns its exit status.
int RunZip(const std::string& folder, const std::string& arguments) {
  // -q quiets zip and -X leaves out extra file attributes; all output is thrown away, so only the
  // exit status from std::system reports success.
  std::string command = "cd '" + folder + "' && zip -q -X " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str());
}

// What is left of an open file, which is then closed.
std::string ReadToEnd(int handle) {
  std::string out;
  char buf[4096];
  int n;
  while ((n = FileRead(handle, sizeof buf, buf)) > 0) out.append(buf, static_cast<size_t>(n));
  FileClose(handle);
  return out;
}

// Loads path through FileOpen; "<missing>" when it does not open.
std::string Load(const std::string& path) {
  int handle = 0;
  if (FileOpen(&handle, path.c_str()) != 0) {
    // A failed open must leave the handle at 0, so nothing is left to close.
    EXPECT_EQ(handle, 0);
    return "<missing>";
  }
  return ReadToEnd(handle);
}

// Loads path through FileOpen with the packages of index and a size limit;
// "<missing>" when it does not open, "<too large>" when it is refused for
// its size.
std::string LoadIndexed(const std::string& path, PackageIndex& index, int64_t maxBytes = INT_MAX) {
  FileLookup lookup;
  lookup.packages = &index;
  lookup.maxBytes = maxBytes;
  int handle = 0;
  const int result = FileOpen(&handle, path.c_str(), lookup);
  if (result != 0) {
    EXPECT_EQ(handle, 0);
    // Only result 2 means refused for size; every other nonzero result counts as not found.
    return result == 2 ? "<too large>" : "<missing>";
  }
  return ReadToEnd(handle);
}

// Some kilobytes that deflate well but not trivially, so deflated members
// span several 10000-byte input reads.
std::string SampleContent(size_t size) {
  std::string out;
  unsigned state = 12345;
  while (out.size() < size) {
    // A fixed linear congruential sequence makes the same text on every run. The numbers from
    // state >> 20 vary the lines, and the odd byte added when state % 7 is 0 breaks up their
    // regularity.
    state = state * 1103515245u + 12345u;
    out += "line " + std::to_string(state >> 20) + " of the sample\n";
    if (state % 7 == 0) out += static_cast<char>(state >> 24);
  }
  out.resize(size);
  return out;
}

std::string NoisyContent(size_t size) {
  // Bytes from the top of another fixed linear congruential sequence give data that deflate can
  // hardly shrink, unlike SampleContent.
  std::string out(size, '\0');
  unsigned state = 99;
  for (char& c : out) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return out;
}

TEST(Package, SearchGoesFromTheInnermostFolderOutward) {
  QVT_SKIP_WITHOUT_POSIX_SHELL("zip");
  ScratchDir dir;
  // Each level's package holds its own copy of tex/a.tga.
  const char* levels[][2] = {{"data/tracks/t1", "tex"},
                             {"data/tracks", "t1"},
                             {"data", "tracks"},
                             {"", "data"}};
  // Filled innermost first, so removing packages[0], then [1], and so on uncovers the next package
  // outward.
  std::vector<std::string> packages;
  for (auto& level : levels) {
    ScratchDir stage;
    std::string folder = level[1];
    // The member path below level[0]: for "data/tracks" it skips 11 + 1 characters, which leaves
    // "t1/tex/a.tga"; for the top level "" the whole path is kept.
    std::string rest = std::string("data/tracks/t1/tex/a.tga").substr(std::string(level[0]).size() + (level[0][0] ? 1 : 0));
    // The content names its package, so each Load shows which package answered.
    stage.Write(rest, std::string("from ") + folder + ".pkz");
    std::string target = dir.File(std::string(level[0]) + (level[0][0] ? "/" : "") + folder + ".pkz");
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    // zip runs in the stage folder with the folder name as its argument, so member names start
    // with that folder, e.g. tex/a.tga inside tex.pkz.
    ASSERT_EQ(RunZip(stage.path(), "-r '" + target + "' " + folder), 0);
    packages.push_back(target);
  }
  std::string wanted = dir.File("data/tracks/t1/tex/a.tga");
  EXPECT_EQ(Load(wanted), "from tex.pkz");
  std::filesystem::remove(packages[0]);
  EXPECT_EQ(Load(wanted), "from t1.pkz");
  std::filesystem::remove(packages[1]);
  // A backslash-separated path finds the same member as the slash form.
  EXPECT_EQ(Load(dir.File("data\\tracks\\t1\\tex\\a.tga")), "from tracks.pkz");
  std::filesystem::remove(packages[2]);
  EXPECT_EQ(Load(wanted), "from data.pkz");
  // b.tga is in no package, so it stays missing even while data.pkz exists.
  EXPECT_EQ(Load(dir.File("data/tracks/t1/tex/b.tga")), "<missing>");
  std::filesystem::remove(packages[3]);
  EXPECT_EQ(Load(wanted), "<missing>");
}

TEST(Package, DiskWinsOverPackages) {
  QVT_SKIP_WITHOUT_POSIX_SHELL("zip");
  ScratchDir dir, stage;
  stage.Write("tex/a.tga", "packed");
  ASSERT_EQ(RunZip(stage.path(), "-r '" + dir.File("tex.pkz") + "' tex"), 0);
  std::string path = dir.File("tex/a.tga");
  // While no a.tga exists on disk, it comes from tex.pkz; once written to disk, the disk copy is
  // read instead.
  EXPECT_EQ(Load(path), "packed");
  dir.Write("tex/a.tga", "on disk");
  EXPECT_EQ(Load(path), "on disk");
}

TEST(Package, RelativePathsStopAtTheirFirstFolder) {
  QVT_SKIP_WITHOUT_POSIX_SHELL("zip");
  ScratchDir dir, stage;
  stage.Write("tex/a.tga", "packed");
  stage.Write("a.tga", "top");
  // tex.pkz holds both tex/a.tga and a top-level a.tga, so the folderless look-ups below have a
  // member they could match.
  ASSERT_EQ(RunZip(stage.path(), "-r '" + dir.File("tex.pkz") + "' tex a.tga"), 0);
  std::string cwd = std::filesystem::current_path().string();
  // Relative paths resolve against dir only while it is the working directory; the old directory
  // is restored before any result is checked.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  std::string found = Load("tex/a.tga");
  std::string backslashes = Load("tex\\a.tga");
  std::string noFolder = Load("a.tga");
  std::string dotFolder = Load("./tex/a.tga");
  // "./a.tga" has no real folder either, so it is not searched despite the a.tga member in
  // tex.pkz.
  std::string dotOnly = Load("./a.tga");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_EQ(found, "packed");
  EXPECT_EQ(backslashes, "packed");
  EXPECT_EQ(noFolder, "<missing>");  // a path without a folder is never searched
  EXPECT_EQ(dotFolder, "packed");
  EXPECT_EQ(dotOnly, "<missing>");
}

TEST(Package, RealZipMembers) {
  QVT_SKIP_WITHOUT_POSIX_SHELL("zip");
  ScratchDir dir, stage;
  const std::string big = SampleContent(300000), noisy = NoisyContent(50000);
  stage.Write("pack/big.txt", big);
  stage.Write("pack/noisy.bin", noisy);
  stage.Write("pack/SUB/MixedCase.TGA", "case");
  stage.Write("pack/empty.txt", "");
  // The member holds enciphered text with a trailer; loading must give the plain text back, which
  // shows that members are deciphered on reading.
  stage.Write("pack/secret.cfg", EncipherWithTrailer("deciphered", "Tq9&Hm#Wz!Ke4pBv", 3));
  struct Variant {
    const char* what;
    const char* options;
  };
  // -0 stores every member, -9 deflates at the highest level, and no option uses zip's default
  // level.
  const Variant variants[] = {{"stored", "-0"}, {"deflated", "-9"}, {"default level", ""}};
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    std::string package = dir.File("pack.pkz");
    std::filesystem::remove(package);
    ASSERT_EQ(RunZip(stage.path(), std::string(v.options) + " -r '" + package + "' pack"), 0);
    EXPECT_EQ(Load(dir.File("pack/big.txt")), big);
    EXPECT_EQ(Load(dir.File("pack/noisy.bin")), noisy);
    EXPECT_EQ(Load(dir.File("pack/sub/mixedcase.tga")), "case");
    // Member names match without regard to case, but the package itself is looked up on disk as
    // pack.pkz, so a changed first folder finds no package on a case-sensitive file system.
    EXPECT_EQ(Load(dir.File("PACK/Sub/MIXEDCASE.tga")), "<missing>");  // package file name is on disk
    EXPECT_EQ(Load(dir.File("pack/secret.cfg")), "deciphered");
    EXPECT_EQ(Load(dir.File("pack/empty.txt")), "<missing>");  // size 0 reads as not found
    EXPECT_EQ(Load(dir.File("pack/sub")), "<missing>");        // a folder entry is no member
  }
}

TEST(Package, RealZipVariantsThatAreNoPackages) {
  QVT_SKIP_WITHOUT_POSIX_SHELL("zip");
  ScratchDir dir, stage;
  stage.Write("pack/a.txt", SampleContent(20000));
  std::string package = dir.File("pack.pkz");
  std::string member = dir.File("pack/a.txt");
  struct Variant {
    const char* what;
    std::string command;
  };
  // Each command makes a file that exists but must not be read as a package: an archive comment
  // added by zip -z, bzip2 compression, or output streamed through "-" so the sizes go into data
  // descriptors.
  const Variant variants[] = {
      {"archive comment", "-r '" + package + "' pack && echo remark | zip -q -z '" + package + "'"},
      {"bzip2 method", "-Z bzip2 -r '" + package + "' pack"},
      {"sizes in a data descriptor", "-r - pack > '" + package + "'"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    std::filesystem::remove(package);
    ASSERT_EQ(RunZip(stage.path(), v.command), 0);
    ASSERT_TRUE(std::filesystem::exists(package));
    EXPECT_EQ(Load(member), "<missing>");
  }
}

TEST(Package, FailingInnerPackageFallsBackOutward) {
  ScratchDir dir;
  // Method 12 makes the inner package unable to give this member, so the search goes on outward to
  // data.pkz.
  std::vector<ZipMember> inner = {{"tex/a.tga", "inner", 12}};  // method 12: not readable
  std::vector<ZipMember> outer = {{"data/tex/a.tga", "outer", 8}};
  dir.Write("data/tex.pkz", ZipBuild(inner).bytes);
  dir.Write("data.pkz", ZipBuild(outer).bytes);
  EXPECT_EQ(Load(dir.File("data/tex/a.tga")), "outer");
}

TEST(Package, FirstMatchingEntryDecides) {
  ScratchDir dir;
  std::string content = SampleContent(5000);
  // The two entries differ only in case; the first one listed is taken by both the plain scan and
  // the index.
  ZipArchive good = ZipBuild({{"p/x.txt", "first", 0}, {"P/X.TXT", "second", 0}});
  dir.Write("p.pkz", good.bytes);
  EXPECT_EQ(Load(dir.File("p/x.txt")), "first");
  PackageIndex index;
  EXPECT_EQ(LoadIndexed(dir.File("p/X.TXT"), index), "first");
  ZipArchive broken = ZipBuild({{"p/x.txt", content, 8}, {"p/x.txt", "second", 0}});
  // 30 bytes of local header plus the 7-byte name "p/x.txt" reach the deflated data; flipping a
  // bit 10 bytes into it spoils the first entry, and the good second copy is not used instead.
  broken.bytes[broken.localOffsets[0] + 30 + 7 + 10] ^= 0x01;
  dir.Write("p.pkz", broken.bytes);
  EXPECT_EQ(Load(dir.File("p/x.txt")), "<missing>");
  // The index had already read p.pkz before it was rewritten; without clearing, it would keep
  // answering from the old contents.
  index.Clear();
  EXPECT_EQ(LoadIndexed(dir.File("p/x.txt"), index), "<missing>");
}

TEST(Package, MemberNamesWithBackslashes) {
  ScratchDir dir;
  dir.Write("p.pkz", ZipBuild({{"p/sub/x.txt", "x", 0}}).bytes);
  MemoryStream stream = {};
  // The name differs from the stored p/sub/x.txt in case and in separators, yet it is found, and
  // the stream comes back positioned at its start.
  ASSERT_EQ(FileReadPackageMember(&stream, dir.File("p.pkz").c_str(), "P\\Sub\\X.txt"), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(stream.data), static_cast<size_t>(stream.size)), "x");
  EXPECT_EQ(stream.position, 0);
  StreamFree(&stream);
}

// Hostile and damaged packages: each must give 1 with the stream untouched.
TEST(Package, DamagedPackagesFail) {
  const std::string content = SampleContent(30000);
  const std::string name = "p/m.bin";
  // deflated puts the target member second, behind a small stored one, so its entries are at index
  // 1; stored holds only the target, at index 0.
  auto deflated = [&] { return ZipBuild({{"p/other", "o", 0}, {name, content, 8}}); };
  auto stored = [&] { return ZipBuild({{name, content, 0}}); };
  struct Damage {
    const char* what;
    std::function<std::string()> make;
  };
  // Each case patches one field at its offset in the ZIP format. In the end record these are +10
  // entry count, +12 directory size and +20 comment length. In a directory entry they are +28 name
  // length, +30 extra length and +42 local header offset. In a local header they are +8 method,
  // +14 CRC, +18 compressed size, +22 uncompressed size and +26 name length.
  const Damage damages[] = {
      {"shorter than 22 bytes", [&] { return deflated().bytes.substr(0, 21); }},
      {"empty file", [&] { return std::string(); }},
      {"truncated before the end record", [&] { std::string b = deflated().bytes; return b.substr(0, b.size() - 1); }},
      {"wrong end signature", [&] { ZipArchive z = deflated(); z.bytes[z.endOffset] = 'Q'; return z.bytes; }},
      {"directory larger than the file",
       [&] { ZipArchive z = deflated(); PutLe32(z.bytes, z.endOffset + 12, 0x7fffffff); return z.bytes; }},
      {"directory size 0xFFFFFFFF",
       [&] { ZipArchive z = deflated(); PutLe32(z.bytes, z.endOffset + 12, 0xffffffff); return z.bytes; }},
      {"more entries than the directory holds",
       [&] { ZipArchive z = deflated(); PutLe16(z.bytes, z.endOffset + 10, 0xffff); PutLe16(z.bytes, z.directoryOffsets[1] + 28, 9); return z.bytes; }},
      {"name length 65535",
       [&] { ZipArchive z = deflated(); PutLe16(z.bytes, z.directoryOffsets[0] + 28, 0xffff); return z.bytes; }},
      {"extra length past the directory",
       [&] { ZipArchive z = deflated(); PutLe16(z.bytes, z.directoryOffsets[0] + 30, 0xffff); return z.bytes; }},
      {"local header offset past the end",
       [&] { ZipArchive z = deflated(); PutLe32(z.bytes, z.directoryOffsets[1] + 42, 0xfffffff0); return z.bytes; }},
      {"local header offset at the last bytes",
       [&] { ZipArchive z = deflated(); PutLe32(z.bytes, z.directoryOffsets[1] + 42, static_cast<std::uint32_t>(z.bytes.size() - 10)); return z.bytes; }},
      {"local name length past the end",
       [&] { ZipArchive z = deflated(); PutLe16(z.bytes, z.localOffsets[1] + 26, 0xffff); return z.bytes; }},
      {"uncompressed size 0x80000000",
       [&] { ZipArchive z = deflated(); PutLe32(z.bytes, z.localOffsets[1] + 22, 0x80000000); return z.bytes; }},
      {"uncompressed size 0xFFFFFFFF",
       [&] { ZipArchive z = deflated(); PutLe32(z.bytes, z.localOffsets[1] + 22, 0xffffffff); return z.bytes; }},
      {"uncompressed size 0x7FFFFFFF",
       [&] { ZipArchive z = deflated(); PutLe32(z.bytes, z.localOffsets[1] + 22, 0x7fffffff); return z.bytes; }},
      {"compressed size 0x80000000",
       [&] { ZipArchive z = deflated(); PutLe32(z.bytes, z.localOffsets[1] + 18, 0x80000000); return z.bytes; }},
      {"compressed size 0xFFFFFFFF",
       [&] { ZipArchive z = deflated(); PutLe32(z.bytes, z.localOffsets[1] + 18, 0xffffffff); return z.bytes; }},
      {"uncompressed size one too small",
       [&] { ZipArchive z = deflated(); PutLe32(z.bytes, z.localOffsets[1] + 22, static_cast<std::uint32_t>(content.size() - 1)); return z.bytes; }},
      {"uncompressed size one too large",
       [&] { ZipArchive z = deflated(); PutLe32(z.bytes, z.localOffsets[1] + 22, static_cast<std::uint32_t>(content.size() + 1)); return z.bytes; }},
      {"stored member larger than its declared size",
       [&] { ZipArchive z = stored(); PutLe32(z.bytes, z.localOffsets[0] + 22, static_cast<std::uint32_t>(content.size() - 100)); return z.bytes; }},
      {"stored member shorter than its declared size",
       [&] { ZipArchive z = stored(); PutLe32(z.bytes, z.localOffsets[0] + 18, static_cast<std::uint32_t>(content.size() - 100)); return z.bytes; }},
      {"bad CRC", [&] { ZipArchive z = deflated(); z.bytes[z.localOffsets[1] + 14] ^= 0x40; return z.bytes; }},
      {"flipped data bit", [&] { ZipArchive z = stored(); z.bytes[z.localOffsets[0] + 30 + name.size() + 99] ^= 0x08; return z.bytes; }},
      {"truncated deflate stream",
       [&] {
         ZipArchive z = deflated();
         std::uint32_t packed = static_cast<std::uint32_t>(DeflateRaw(content).size());
         // Declaring half of the length DeflateRaw gives for the content as the compressed size
         // ends the stream partway through.
         PutLe32(z.bytes, z.localOffsets[1] + 18, packed / 2);
         return z.bytes;
       }},
      {"deflate stream of garbage",
       [&] { ZipArchive z = deflated(); for (int k = 0; k < 64; ++k) z.bytes[z.localOffsets[1] + 30 + name.size() + static_cast<size_t>(k)] = static_cast<char>(0xff); return z.bytes; }},
      {"method 12", [&] { ZipArchive z = deflated(); PutLe16(z.bytes, z.localOffsets[1] + 8, 12); return z.bytes; }},
      {"member size 0", [&] { return ZipBuild({{name, "", 0}}).bytes; }},
      {"archive comment", [&] { ZipArchive z = deflated(); PutLe16(z.bytes, z.endOffset + 20, 3); return z.bytes + "abc"; }},
  };
  ScratchDir dir;
  // The undamaged archives do read.
  for (const ZipArchive& z : {deflated(), stored()}) {
    dir.Write("p.pkz", z.bytes);
    EXPECT_EQ(Load(dir.File(name)), content);
    PackageIndex index;
    EXPECT_EQ(LoadIndexed(dir.File(name), index), content);
  }
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string package = dir.Write("p.pkz", d.make());
    MemoryStream stream = {};
    // A failure must leave the stream as it was: no data and size 0.
    EXPECT_EQ(FileReadPackageMember(&stream, package.c_str(), name.c_str()), 1);
    EXPECT_EQ(stream.data, nullptr);
    EXPECT_EQ(stream.size, 0);
    EXPECT_EQ(Load(dir.File(name)), "<missing>");
    // The index finds what the scan finds, also past a damaged entry.
    PackageIndex index;
    // A fresh index each time, so it reads the damaged package anew and must agree with the scan.
    EXPECT_EQ(LoadIndexed(dir.File(name), index), "<missing>");
  }
}

TEST(Package, LongNamesInTheArchiveNeverMatch) {
  ScratchDir dir;
  std::string longName = "p/" + std::string(70000 - 2, 'n');
  // Cut to 0xffff characters, the most a 16-bit ZIP name length can hold, with the "p/" prefix
  // kept.
  longName.resize(0xffff);
  dir.Write("p.pkz", ZipBuild({{longName, "long", 0}, {"p/x", "x", 0}}).bytes);
  EXPECT_EQ(Load(dir.File("p/x")), "x");
  // A 200-character name in the p folder, which is only the start of the long member name, finds
  // nothing.
  EXPECT_EQ(Load(dir.File("p/" + std::string(200, 'n'))), "<missing>");
  MemoryStream stream = {};
  // Read directly with the exact name, the long member is found, and its size is the 4 bytes of
  // "long".
  EXPECT_EQ(FileReadPackageMember(&stream, dir.File("p.pkz").c_str(), longName.c_str()), 0);
  EXPECT_EQ(stream.size, 4);
  StreamFree(&stream);
  // One character more than the stored name finds nothing.
  EXPECT_EQ(FileReadPackageMember(&stream, dir.File("p.pkz").c_str(), (longName + "x").c_str()), 1);
  PackageIndex index;
  EXPECT_EQ(LoadIndexed(dir.File("p/x"), index), "x");
}

// One index serves every look-up of an export: each package is read once
// (also one that is missing or is no package), later look-ups see what the
// first saw until the index is cleared, and the answers are the scan's.
TEST(Package, IndexReadsEachPackageOnceUntilCleared) {
  ScratchDir dir;
  // TEX/B.TGA, stored in upper case, must still answer data/tex/b.tga.
  dir.Write("data/tex.pkz", ZipBuild({{"tex/a.tga", "a from tex", 8}, {"TEX/B.TGA", "b", 0}}).bytes);
  dir.Write("data.pkz", ZipBuild({{"data/tex/c.tga", "c from data", 8}}).bytes);
  PackageIndex index;
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {{"data/tex/a.tga", "a from tex"},
               {"data/tex/b.tga", "b"},
               {"data/tex/c.tga", "c from data"},
               {"data/tex/d.tga", "<missing>"},
               {"data\\tex\\A.tga", "a from tex"}};
  // Counted after the first round; the second round runs the same look-ups and must leave the
  // count unchanged.
  int packagesRead = 0;
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.path);
      // The indexed and the plain look-up run side by side, so each answer of the index is checked
      // against the scan's.
      EXPECT_EQ(LoadIndexed(dir.File(c.path), index), c.expected);
      EXPECT_EQ(Load(dir.File(c.path)), c.expected);
    }
    // data/tex.pkz, data.pkz and the packages named after the folders above
    // (missing): the second round reads none of them again.
    if (round == 0) packagesRead = index.PackageCount();
  }
  EXPECT_GE(packagesRead, 2);
  EXPECT_EQ(index.PackageCount(), packagesRead);
  // A package that changes is seen anew only once the index is cleared.
  dir.Write("data/tex.pkz", ZipBuild({{"tex/d.tga", "d", 0}}).bytes);
  // The index still holds the old listing of tex.pkz, so d.tga stays missing. After Clear the new
  // package is read: d.tga is found and a.tga is gone.
  EXPECT_EQ(LoadIndexed(dir.File("data/tex/d.tga"), index), "<missing>");
  index.Clear();
  EXPECT_EQ(LoadIndexed(dir.File("data/tex/d.tga"), index), "d");
  EXPECT_EQ(LoadIndexed(dir.File("data/tex/a.tga"), index), "<missing>");
}

// A size limit refuses the member that would be loaded, before it is read,
// with or without an index; a disk file likewise.
TEST(Package, MembersAndFilesLargerThanTheLimitAreRefused) {
  ScratchDir dir;
  const std::string content = SampleContent(3000);
  dir.Write("p.pkz", ZipBuild({{"p/big.txt", content, 8}, {"p/small.txt", "small", 0}}).bytes);
  dir.Write("p/disk.txt", content);
  struct Case {
    const char* name;
    int64_t maxBytes;
    std::string expected;
  } cases[] = {{"p/big.txt", 2999, "<too large>"},  {"p/big.txt", 3000, content},
               {"p/small.txt", 4, "<too large>"},   {"p/small.txt", 5, "small"},
               {"p/disk.txt", 2999, "<too large>"}, {"p/disk.txt", 3000, content},
               {"p/none.txt", 1, "<missing>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " within " + std::to_string(c.maxBytes));
    PackageIndex index;
    EXPECT_EQ(LoadIndexed(dir.File(c.name), index, c.maxBytes), c.expected);
    MemoryStream stream = {};
    // With no index, the scan reports 2 for too large, 1 for missing and 0 for found; disk.txt is
    // in no package, so its scan result is not checked.
    const int scanned = FileFindInPackages(&stream, dir.File(c.name).c_str(), nullptr, c.maxBytes);
    if (std::string(c.name) != "p/disk.txt") {
      EXPECT_EQ(scanned, c.expected == "<too large>" ? 2 : c.expected == "<missing>" ? 1 : 0);
    }
    // The stream is freed whether or not the scan filled it.
    StreamFree(&stream);
  }
}

}  // namespace
