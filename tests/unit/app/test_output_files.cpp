// Outputs under a hidden temporary name, given their final name when whole: the reservation,
// the name test, and the final naming that never replaces a file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "output_files.h"
#include "test_support.h"

using namespace vx::app;

namespace {

class OutputFiles : public ::testing::Test {
 protected:
  QString Path(const char* name) const { return QString::fromStdString(dir.file(name)); }
  QString Base(const char* name) const { return Path(name); }
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  vx_test::TempDir dir;
};

TEST_F(OutputFiles, ReservedNamesAreHiddenKeepTheEndingAndNeverShared) {
  QString error;
  const TPartFile first = ReservePartFile(Base("clip"), QStringLiteral(".mp4"), &error);
  const TPartFile second = ReservePartFile(Base("clip"), QStringLiteral(".mp4"), &error);
  const TPartFile psp = ReservePartFile(Base("clip"), QStringLiteral("_psp.mp4"), &error);
  EXPECT_NE(first.Path, second.Path);
  EXPECT_NE(first.Token, second.Token);
  for (const TPartFile& p : {first, second, psp}) {
    const QString name = QFileInfo(p.Path).fileName();
    EXPECT_TRUE(name.startsWith(QStringLiteral(".clip.part-") + p.Token)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(p.Path).isFile()) << p.Path.toStdString();
    EXPECT_TRUE(IsPartFileName(p.Path)) << p.Path.toStdString();
    EXPECT_TRUE(IsOwnPartFile(p)) << p.Path.toStdString();
  }
  EXPECT_TRUE(first.Path.endsWith(QStringLiteral(".mp4")));
  EXPECT_TRUE(psp.Path.endsWith(QStringLiteral("_psp.mp4")));
}

// The engine writes into the descriptor the reservation keeps open, and a reservation is
// recognised as ours only while its name holds the very file made for it.
TEST_F(OutputFiles, OnlyTheFileMadeForAReservationCountsAsIt) {
  QString error;
  TFileHandle fd;
  TPartFile part = ReservePartFile(Base("clip"), QStringLiteral(".mp4"), &error, nullptr, &fd);
  ASSERT_FALSE(part.IsNull()) << error.toStdString();
  ASSERT_GE(fd.Get(), 0);
  ASSERT_EQ(::write(fd.Get(), "ours", 4), 4);
  EXPECT_EQ(Read(part.Path), QByteArray("ours"));

  // Someone who can write in the folder swaps the name for a link to another file, or for
  // another file: neither is ours, and neither is removed.
  vx_test::WriteFile(dir.file("thesis.odt"), "keep me");
  ASSERT_EQ(::unlink(part.Path.toLocal8Bit().constData()), 0);
  ASSERT_EQ(::symlink(dir.file("thesis.odt").c_str(), part.Path.toLocal8Bit().constData()), 0);
  EXPECT_FALSE(IsOwnPartFile(part));
  EXPECT_FALSE(RemoveOwnPartFile(part));
  EXPECT_EQ(Read(Path("thesis.odt")), QByteArray("keep me"));
  ASSERT_EQ(::unlink(part.Path.toLocal8Bit().constData()), 0);
  vx_test::WriteFile(dir.file("new"), "another file under the same name");
  ASSERT_EQ(::rename(dir.file("new").c_str(), part.Path.toLocal8Bit().constData()), 0);
  EXPECT_FALSE(IsOwnPartFile(part));
  EXPECT_FALSE(RemoveOwnPartFile(part));
  EXPECT_TRUE(QFileInfo::exists(part.Path));

  // A reservation of ours goes, but not from a folder it is not in.
  const TPartFile own = ReservePartFile(Base("other"), QStringLiteral(".mp3"), &error);
  EXPECT_FALSE(RemoveOwnPartFile(own, Path("elsewhere")));
  EXPECT_TRUE(QFileInfo::exists(own.Path));
  EXPECT_TRUE(RemoveOwnPartFile(own, QString::fromStdString(dir.path())));
  EXPECT_FALSE(QFileInfo::exists(own.Path));
  // A wrong marker is not ours either.
  TPartFile marked = ReservePartFile(Base("third"), QStringLiteral(".mp3"), &error);
  marked.Token = QStringLiteral("0123456789");
  EXPECT_FALSE(RemoveOwnPartFile(marked));
}

// A source name of 251 bytes gives a final name of 255: the temporary name shortens its
// stem instead of failing.
TEST_F(OutputFiles, TheLongestNamesStillGetATemporaryFile) {
  const std::string stem(251, 'L');
  QString error;
  const QString base = Path(stem.c_str());
  const QString part = ReservePartFile(base, QStringLiteral(".mp3"), &error).Path;
  ASSERT_FALSE(part.isEmpty()) << error.toStdString();
  EXPECT_LE(QFileInfo(part).fileName().size(), 255);
  EXPECT_TRUE(IsPartFileName(part));
  const QString name = PublishPartFile(part, base, QStringLiteral(".mp3"), QString(), &error);
  EXPECT_EQ(QFileInfo(name).fileName(), QString::fromStdString(stem) + QStringLiteral(".mp3")) << error.toStdString();
}

TEST_F(OutputFiles, AFolderThatDoesNotTakeTheFileSaysWhy) {
  QString error;
  EXPECT_TRUE(ReservePartFile(Path("missing/clip"), QStringLiteral(".mp4"), &error).IsNull());
  EXPECT_EQ(error, QStringLiteral("No such file or directory"));
  if (geteuid() != 0) {  // the superuser writes anywhere
    QDir().mkpath(Path("locked"));
    QFile::setPermissions(Path("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(ReservePartFile(Path("locked/clip"), QStringLiteral(".mp4"), &error).IsNull());
    EXPECT_EQ(error, QStringLiteral("Permission denied"));
    QFile::setPermissions(Path("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
}

TEST_F(OutputFiles, OnlyOurTemporaryNamesAreRecognised) {
  const struct {
    const char* name;
    bool part;
  } cases[] = {
      {"/x/.clip.part-3fa9.mp4", true}, {"/x/.clip.part-00ff_psp.mp4", true}, {"/x/.a.part-1", true},
      {"/x/.clip.part.mp4", false},    {"/x/.clip.part12.mp4", false},       {"/x/clip.part-3fa9.mp4", false},
      {"/x/clip.mp4", false},          {"/x/.clip.mp4", false},              {"/x/.clip.partial.mp4", false},
      {"/x/.part-", false},            {"/x/.clip.part-.mp4", false},        {"/x/.clip.part-xyz.mp4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPartFileName(QString::fromLatin1(c.name)), c.part) << c.name;
}

// The final name is chosen when the output is whole: a file that took the name meanwhile,
// a dangling link and the source itself are all passed over, and nothing is replaced.
TEST_F(OutputFiles, TheFinalNameNeverReplacesAFile) {
  vx_test::WriteFile(dir.file("clip.mp4"), "someone else's");
  ASSERT_EQ(symlink(dir.file("nowhere").c_str(), dir.file("clip(1).mp4").c_str()), 0);
  vx_test::WriteFile(dir.file("clip(2).mp4"), "the source");
  QString error;
  const QString part = ReservePartFile(Base("clip"), QStringLiteral(".mp4"), &error).Path;
  vx_test::WriteFile(part.toStdString(), "ours");
  const QString name = PublishPartFile(part, Base("clip"), QStringLiteral(".mp4"), Path("clip(2).mp4"), &error);
  EXPECT_EQ(QFileInfo(name).fileName(), QStringLiteral("clip(3).mp4")) << error.toStdString();
  EXPECT_EQ(Read(name), QByteArray("ours"));
  EXPECT_FALSE(QFileInfo::exists(part));
  EXPECT_EQ(Read(Path("clip.mp4")), QByteArray("someone else's"));
  EXPECT_EQ(Read(Path("clip(2).mp4")), QByteArray("the source"));
  EXPECT_TRUE(QFileInfo(Path("clip(1).mp4")).isSymLink());

  // A free name is taken as it is.
  const QString part2 = ReservePartFile(Base("other"), QStringLiteral(".mp3"), &error).Path;
  EXPECT_EQ(QFileInfo(PublishPartFile(part2, Base("other"), QStringLiteral(".mp3"), QString(), &error)).fileName(),
            QStringLiteral("other.mp3"));
}

TEST_F(OutputFiles, RenamingOntoATakenNameFails) {
  vx_test::WriteFile(dir.file("a"), "a");
  vx_test::WriteFile(dir.file("b"), "b");
  EXPECT_FALSE(RenameNoReplace(Path("a"), Path("b")));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Read(Path("b")), QByteArray("b"));
  EXPECT_TRUE(RenameNoReplace(Path("a"), Path("c")));
  EXPECT_EQ(Read(Path("c")), QByteArray("a"));
}

}  // namespace

namespace {

// Naming with replacement: a taken name whose file may go is replaced; one that may not
// (a source, another output), and the source itself under any of its names, is numbered past.
TEST_F(OutputFiles, ReplacingTakesTheNameOnlyWhereAllowed) {
  vx_test::WriteFile(dir.file("song.mp3"), "old");
  vx_test::WriteFile(dir.file("kept.mp3"), "a source");
  vx_test::WriteFile(dir.file("src.wav"), "the source");
  ASSERT_EQ(::link(dir.file("src.wav").c_str(), dir.file("src.mp3").c_str()), 0);  // the source by another name
  const auto allow = [this](const QString& path) { return QFileInfo(path).fileName() != QStringLiteral("kept.mp3"); };
  struct {
    const char* stem;
    const char* expected;
  } cases[] = {{"song", "song.mp3"}, {"kept", "kept(1).mp3"}, {"src", "src(1).mp3"}, {"new", "new.mp3"}};
  for (const auto& c : cases) {
    QString error;
    const QString part = ReservePartFile(Base(c.stem), QStringLiteral(".mp3"), &error).Path;
    vx_test::WriteFile(part.toStdString(), std::string("output of ") + c.stem);
    const QString name = PublishPartFile(part, Base(c.stem), QStringLiteral(".mp3"), Path("src.wav"), &error, allow);
    EXPECT_EQ(QFileInfo(name).fileName(), QLatin1String(c.expected)) << error.toStdString();
    EXPECT_EQ(Read(name), QByteArray("output of ") + c.stem);
    EXPECT_FALSE(QFileInfo::exists(part));
  }
  EXPECT_EQ(Read(Path("kept.mp3")), QByteArray("a source"));
  EXPECT_EQ(Read(Path("src.wav")), QByteArray("the source"));
  EXPECT_EQ(Read(Path("src.mp3")), QByteArray("the source"));
}

}  // namespace
