// Adding files: rows in the order given, read off the main thread, files that are not media
// counted once, and a "Cancel" that cancels.
#include <QAbstractItemModel>
#include <filesystem>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <QFileInfo>

#include "gui_support.h"
#include "read_file_info_win.h"
#include "task_list_model.h"

using namespace vx_test;
using vx::app::csNormal;

using AddFiles = GuiTest;

// Adding three files gives three rows in the order given, each checked and in the normal state,
// with the long file's ten seconds shown as 0:00:10; no conversion starts and no message is shown.
TEST_F(AddFiles, ThreeFilesGiveThreeCheckedNormalRowsAndNothingStarts) {
  ASSERT_TRUE(Add({CVideoFile, CWavFile, CLongFile}));
  ASSERT_EQ(RowCount(), 3);
  const QStringList names = {QStringLiteral("conv_a.mp4"), QStringLiteral("conv_d.wav"),
                             QStringLiteral("conv_long.mp4")};
  // Row r holds the r-th file given, and Status takes the record number, which is r + 1.
  for (int row = 0; row < 3; ++row) {
    const QModelIndex check = win->Model()->index(row, vx::gui::TTaskListModel::ColCheck);
    EXPECT_EQ(check.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(win->Model()->index(row, vx::gui::TTaskListModel::ColFileName).data().toString(), names[row]);
    EXPECT_EQ(Status(row + 1), csNormal);
  }
  EXPECT_EQ(win->Model()->index(2, vx::gui::TTaskListModel::ColTimeLength).data().toString(),
            QStringLiteral("0:00:10"));
  EXPECT_EQ(win->Scheduler().CheckAllFFEncoder(), 0);
  EXPECT_TRUE(answers->Told.isEmpty());
}

// A file that is not media gets no row and is counted in one message per Add call.
TEST_F(AddFiles, FilesThatAreNotMediaAreToldOnceAndGetNoRow) {
  const QString text = QString::fromStdString(dir.file("notes.txt"));
  WriteFile(text.toStdString(), "not a medium\n");
  ASSERT_TRUE(Add({text, CWavFile}));
  EXPECT_EQ(RowCount(), 1);
  EXPECT_EQ(answers->Told, QStringList{QStringLiteral("1 file is not media file")});
  answers->Told.clear();
  // Duplicates count each time: the text file twice plus the path that does not exist gives 3,
  // while the one row from the first call stays.
  ASSERT_TRUE(Add({text, text, QStringLiteral("/nonexistent/a.mp4")}));
  EXPECT_EQ(RowCount(), 1);
  EXPECT_EQ(answers->Told, QStringList{QStringLiteral("3 files are not media file")});
  // The details name each file and why.
  ASSERT_EQ(answers->Details.size(), 2);
  EXPECT_EQ(answers->Details[0], text + QStringLiteral(": this is not a media file"));
  EXPECT_EQ(answers->Details[1], QStringList({text + QStringLiteral(": this is not a media file"),
                                              text + QStringLiteral(": this is not a media file"),
                                              QStringLiteral("/nonexistent/a.mp4: the file does not exist")})
                                     .join(QLatin1Char('\n')));
}

// A folder holding a name that is not UTF-8 text: that file is named in a message and gets
// no row; the others are added.
TEST_F(AddFiles, AFolderWithANameThatIsNotTextSaysSo) {
  const std::string folder = dir.file("mixed");
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(CWavFile.toStdString(), folder + "/good.wav");
  // Byte 0xff cannot occur in UTF-8, so this name cannot be read as text; the copy beside it is
  // valid and gets the one row.
  std::filesystem::copy_file(CWavFile.toStdString(), folder + "/bad\xff.wav");
  ASSERT_TRUE(Add({QString::fromStdString(folder)}));
  EXPECT_EQ(RowCount(), 1);
  ASSERT_EQ(answers->Told.size(), 1);
  // The message shows the bad byte as the replacement character. Only its start is checked, since
  // more text may follow.
  EXPECT_TRUE(answers->Told[0].startsWith(QStringLiteral("bad") + QChar(QChar::ReplacementCharacter) +
                                          QStringLiteral(".wav: the file's name is not UTF-8 text")))
      << answers->Told[0].toStdString();
}

TEST_F(AddFiles, CancelStopsAddingBeforeTheNextFile) {
  QStringList many;
  // Forty copies of one file make reading take many steps, so the cancel lands with files still
  // left.
  for (int i = 0; i < 40; ++i) many << CWavFile;
  // The window is shown with the file being read and its gauge.
  win->show();
  QObject::connect(win->Model(), &QAbstractItemModel::rowsInserted, win.get(), [this] {
    // Clicking Cancel when the first row arrives must leave exactly one row, with the reading
    // window idle, hidden and back to its usual title and button text.
    if (RowCount() == 1) win->ReadFileInfoWin()->CancelButton()->click();
  });
  ASSERT_TRUE(Add(many));
  EXPECT_EQ(RowCount(), 1);
  EXPECT_FALSE(win->ReadFileInfoWin()->Busy());
  EXPECT_FALSE(win->ReadFileInfoWin()->isVisible());
  EXPECT_EQ(win->ReadFileInfoWin()->windowTitle(), QStringLiteral("Read File Information"));
  EXPECT_EQ(win->ReadFileInfoWin()->CancelButton()->text(), QStringLiteral("Cancel"));
}

TEST_F(AddFiles, FilesGivenWhileReadingAreAddedAfterInOrder) {
  ASSERT_TRUE(Add({CVideoFile, CWavFile}));
  int batches = 0;
  QObject::connect(win.get(), &vx::gui::TConverterWin::filesAdded, win.get(), [&] { ++batches; });
  // Neither call waits, so the second batch comes while the first is being read; each call emits
  // filesAdded once, and two emits mean both are done.
  win->AddFilesToConvert({CLongFile, CWavFile}, false);
  win->AddFilesToConvert({CVideoFile}, false);
  ASSERT_TRUE(WaitUntil([&] { return batches == 2; }));
  ASSERT_EQ(RowCount(), 5);
  const auto& rows = win->Scheduler().Rows();
  QStringList names;
  // Names come from the scheduler's rows, not the model, so the order checked is the queue's: 2 +
  // 2 + 1 rows in the order given.
  for (const auto& r : rows) names << QFileInfo(win->Scheduler().Record(r.RecordIndex).t_FileName).fileName();
  EXPECT_EQ(names, (QStringList{"conv_a.mp4", "conv_d.wav", "conv_long.mp4", "conv_d.wav", "conv_a.mp4"}));
}
