// Reading the saved task list: its rows are found in the text before any of them is read, so
// brackets and quotes inside names, a "rows" key inside a row, a damaged row among good ones,
// an oversized row or envelope and a list longer than the program restores are each told
// apart from a list that is not ours.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app_support.h"
#include "preset_catalogue.h"
#include "scheduler.h"
#include "task_store.h"
#include "test_support.h"

using namespace vx::app;

namespace {

QByteArray List(const QByteArray& rows) {
  return R"({"kind": "vexlo-vidod-tasks", "version": 1, "rows": [)" + rows + "]}";
}

class TaskStore : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<TFormatListRow> format_rows;
    cat.Build(QStringLiteral("/nonexistent/"), format_rows);
    path = QString::fromStdString(dir.file("tasks.json"));
  }
  // Writes the text as the list and reads it into a fresh scheduler.
  TLoadTasks Load(const QByteArray& text) {
    QFile::remove(path);
    for (const QString& f : QDir(QString::fromStdString(dir.path())).entryList({QStringLiteral("tasks.json.*")}))
      QFile::remove(QString::fromStdString(dir.file(f.toStdString())));
    vx_test::WriteFile(path.toStdString(), text.toStdString());
    scheduler = std::make_unique<TConvertScheduler>(cat, texts);
    aside.clear();
    saved_rows = -1;
    return LoadTasks(*scheduler, path, &aside, &saved_rows);
  }
  QStringList Sources() const {
    QStringList names;
    for (const TConvRow& r : scheduler->Rows()) names << scheduler->Record(r.RecordIndex).t_FileName;
    return names;
  }

  vx_test::TempDir dir;
  TPresetCatalogue cat;
  TLanguageTexts texts;
  QString path, aside;
  qsizetype saved_rows = -1;
  std::unique_ptr<TConvertScheduler> scheduler;
};

TEST_F(TaskStore, RowsAreFoundWhateverTheirNamesHold) {
  struct {
    const char* what;
    QByteArray text;
    QStringList sources;
  } cases[] = {
      {"brackets, commas and escaped quotes in names",
       List(R"({"source": "/a],b\"{x.wav", "reason": "[,]}"}, {"source": "/b [1].wav"})"),
       {"/a],b\"{x.wav", "/b [1].wav"}},
      {"the rows before the kind, blanks everywhere",
       "\n { \"rows\" : [ {\"source\":\"/a.wav\"} ,\n\t{\"source\":\"/b.wav\"} ] ,\"kind\":\"vexlo-vidod-tasks\","
       " \"version\": 1 }\n\n",
       {"/a.wav", "/b.wav"}},
      {"a \"rows\" key inside a row and inside another member",
       R"({"kind": "vexlo-vidod-tasks", "about": {"rows": [{"source": "/no.wav"}]}, "version": 1,)"
       R"( "rows": [{"source": "/a.wav", "rows": [{"source": "/nested.wav"}]}]})",
       {"/a.wav"}},
      {"values that are no rows", List(R"(1, "x", null, [], {}, {"source": ""}, {"source": "/a.wav"})"), {"/a.wav"}},
      {"no rows", List(""), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Load(c.text), TLoadTasks::Loaded) << c.what;
    EXPECT_EQ(Sources(), c.sources) << c.what;
    EXPECT_TRUE(aside.isEmpty()) << c.what;
  }
}

// A list that is not ours is set aside whole and nothing is restored; the file keeps every
// byte under its new name.
TEST_F(TaskStore, WhatIsNoListOfOursIsSetAside) {
  const QByteArray row = R"({"source": "/a.wav"})";
  struct {
    const char* what;
    QByteArray text;
  } cases[] = {
      {"cut short inside a row", List(row + ", " + row).left(60)},
      {"brackets that do not match", List(row + "}")},
      {"an unended string", List(R"({"source": "/a.wav})")},
      {"words after the object", List(row) + " trailing"},
      {"two objects", List(row) + List(row)},
      {"two row arrays", R"({"kind": "vexlo-vidod-tasks", "version": 1, "rows": [], "rows": [)" + row + "]}"},
      {"no row array", R"({"kind": "vexlo-vidod-tasks", "version": 1, "rows": {"source": "/a.wav"}})"},
      {"an array, not an object", "[" + row + "]"},
      {"another kind", R"({"kind": "someone else's", "version": 1, "rows": [)" + row + "]}"},
      {"another version", R"({"kind": "vexlo-vidod-tasks", "version": 2, "rows": [)" + row + "]}"},
      {"a huge member beside the rows",
       R"({"kind": "vexlo-vidod-tasks", "version": 1, "junk": ")" + QByteArray(100000, 'x') + R"(", "rows": [)" +
           row + "]}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Load(c.text), TLoadTasks::SetAside) << c.what;
    EXPECT_TRUE(scheduler->Rows().empty()) << c.what;
    EXPECT_FALSE(QFile::exists(path)) << c.what;
    EXPECT_EQ(QFileInfo(aside).size(), c.text.size()) << c.what;
    EXPECT_TRUE(aside.startsWith(path + QStringLiteral(".damaged-"))) << c.what;
  }
}

// Rows that cannot be read are left out and the others restored; the file is kept beside as
// it was, so the window can say so.
TEST_F(TaskStore, ARowThatCannotBeReadIsLeftOutAndTheFileKept) {
  const QByteArray a = R"({"source": "/a.wav"})", b = R"({"source": "/b.wav"})";
  struct {
    const char* what;
    QByteArray bad;
    QStringList sources;
  } cases[] = {
      {"a row that is no JSON", R"({"source": "/x.wav" "state": 1})", {"/a.wav", "/b.wav"}},
      {"a row of more than a megabyte",
       R"({"source": "/x.wav", "log": [")" + QByteArray(1100000, 'x') + R"("]})", {"/a.wav", "/b.wav"}},
      {"bytes that are not UTF-8", "{\"source\": \"/x\xff.wav\"}", {"/a.wav", "/x\uFFFD.wav", "/b.wav"}},
  };
  for (const auto& c : cases) {
    const QByteArray text = List(a + ", " + c.bad + ", " + b);
    EXPECT_EQ(Load(text), TLoadTasks::Repaired) << c.what;
    EXPECT_EQ(Sources(), c.sources) << c.what;
    EXPECT_EQ(saved_rows, 3) << c.what;
    EXPECT_TRUE(QFile::exists(path)) << c.what;
    EXPECT_EQ(vx_test::ReadFile(aside.toStdString()), text.toStdString()) << c.what;
  }
}

// Up to CMaxRestoredRows rows come back; past it the first ones do, and the whole file is kept
// under another name.
TEST_F(TaskStore, ALongerListRestoresItsFirstRowsAndKeepsTheWhole) {
  auto rows = [](qsizetype n) {
    QByteArray text;
    text.reserve(n * 24);
    for (qsizetype i = 0; i < n; ++i) text += (i ? ",{\"source\":\"/r" : "{\"source\":\"/r") + QByteArray::number(i) + "\"}";
    return List(text);
  };
  EXPECT_EQ(Load(rows(CMaxRestoredRows)), TLoadTasks::Loaded);
  EXPECT_EQ(scheduler->Rows().size(), static_cast<size_t>(CMaxRestoredRows));
  EXPECT_EQ(saved_rows, CMaxRestoredRows);
  EXPECT_TRUE(aside.isEmpty());

  const QByteArray longer = rows(CMaxRestoredRows + 1);
  EXPECT_EQ(Load(longer), TLoadTasks::Truncated);
  ASSERT_EQ(scheduler->Rows().size(), static_cast<size_t>(CMaxRestoredRows));
  EXPECT_EQ(saved_rows, CMaxRestoredRows + 1);
  EXPECT_EQ(scheduler->RecordOfRow(0).t_FileName, QStringLiteral("/r0"));
  EXPECT_EQ(scheduler->RecordOfRow(static_cast<int>(CMaxRestoredRows) - 1).t_FileName,
            QStringLiteral("/r%1").arg(CMaxRestoredRows - 1));
  EXPECT_FALSE(QFile::exists(path));  // the window writes the list anew
  EXPECT_TRUE(aside.startsWith(path + QStringLiteral(".long-"))) << aside.toStdString();
  EXPECT_EQ(vx_test::ReadFile(aside.toStdString()), longer.toStdString());
}

// Where a row's output goes is kept: the folder below the output folder (a folder that would
// lead out of it is none), and a watched folder's own output folder and preset.
// What a source's open told of its pictures comes back with the row, written and read again.
TEST_F(TaskStore, ARowKeepsWhatItsSourceIs) {
  const QByteArray row = R"({"source": "/in/rec.ts", "facts": {"videoStream": 0, "audioStream": -1, "width": 720,
      "height": 576, "startUs": "0", "durationUs": "2000000", "streams": [{"index": 0, "type": "v",
      "codec": "mpeg2video", "width": 720, "height": 576, "interlaced": true, "rotation": 90,
      "transfer": "smpte2084"}]}})";
  ASSERT_EQ(Load(List(row)), TLoadTasks::Loaded);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const TConvFileInfo& r = scheduler->RecordOfRow(0);
    ASSERT_TRUE(r.t_HasSource);
    ASSERT_EQ(r.t_Source.Streams.size(), 1u);
    const TStreamFact& v = r.t_Source.Streams[0];
    EXPECT_TRUE(v.Interlaced);
    EXPECT_EQ(v.Rotation, 90);
    EXPECT_EQ(v.Transfer, QStringLiteral("smpte2084"));
    ASSERT_TRUE(SaveTasks(*scheduler, path));
    scheduler = std::make_unique<TConvertScheduler>(cat, texts);
    ASSERT_EQ(LoadTasks(*scheduler, path, &aside, &saved_rows), TLoadTasks::Loaded);
  }
}

TEST_F(TaskStore, ARowKeepsWhereItsOutputGoes) {
  struct {
    const char* what;
    QByteArray row;
    QString sub_folder, out_folder;
    int preset;
  } cases[] = {
      {"a tree below the output folder", R"({"source": "/in/2024/Rome/a.mov", "subFolder": "2024/Rome"})", "2024/Rome/", "", 0},
      {"a watched folder's row", R"({"source": "/w/a.mov", "outFolder": "/o/", "preset": 12})", "", "/o/", 12},
      {"a way out of the output folder", R"({"source": "/a.mov", "subFolder": "../../etc"})", "", "", 0},
      {"an absolute folder", R"({"source": "/a.mov", "subFolder": "/etc/"})", "", "", 0},
      {"a preset below 1", R"({"source": "/a.mov", "preset": -3})", "", "", 0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Load(List(c.row)), TLoadTasks::Loaded) << c.what;
    ASSERT_EQ(scheduler->Rows().size(), 1u) << c.what;
    const TConvFileInfo& r = scheduler->RecordOfRow(0);
    EXPECT_EQ(r.t_SubFolder, c.sub_folder) << c.what;
    EXPECT_EQ(r.t_OutFolder, c.out_folder) << c.what;
    EXPECT_EQ(r.t_PresetID, c.preset) << c.what;
    // Written again, read again: the same.
    ASSERT_TRUE(SaveTasks(*scheduler, path));
    scheduler = std::make_unique<TConvertScheduler>(cat, texts);
    ASSERT_EQ(LoadTasks(*scheduler, path, &aside, &saved_rows), TLoadTasks::Loaded) << c.what;
    EXPECT_EQ(scheduler->RecordOfRow(0).t_SubFolder, c.sub_folder) << c.what;
    EXPECT_EQ(scheduler->RecordOfRow(0).t_OutFolder, c.out_folder) << c.what;
    EXPECT_EQ(scheduler->RecordOfRow(0).t_PresetID, c.preset) << c.what;
  }
}

}  // namespace
