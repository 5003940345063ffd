// The toolkit's own file dialog speaks the interface language: its labels, buttons, tool tips,
// column titles, the kind of a folder and the dates, in every interface language.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/shell/orvika_pc_tool_app.h"
#include "platform/ui/file_dialog.h"
#include "resources/string_table.h"
#include "resources/ui_language.h"
#include "tests/app/shell/window/shell_test_support.h"
#include "tests/platform/ui/ui_test_environment.h"

namespace {

// What the dialog shows: the texts of its labels and buttons, its tool tips, its column titles,
// and the kind and date of one folder.
struct Shown {
    std::set<std::string> texts;
    std::string folder_kind;
    std::string folder_date;
    std::string movie_kind;
};

std::string Plain(const QString& text) { return QString(text).remove('&').trimmed().toStdString(); }

// Opens the program's file dialog on `folder` and reads it once its folder is listed.
Shown ReadFileDialog(const std::string& folder, const std::string& subfolder, const std::string& movie) {
    Shown shown;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        auto* model = dialog->findChild<QFileSystemModel*>();
        const QModelIndex listed = model ? model->index(QString::fromStdString(subfolder)) : QModelIndex();
        const bool ready = listed.isValid() && !model->data(listed.siblingAtColumn(3)).toString().isEmpty();
        if (!ready && std::chrono::steady_clock::now() < deadline) return;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (label->isVisible()) shown.texts.insert(Plain(label->text()));
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
            if (!button->isVisible()) continue;
            shown.texts.insert(Plain(button->text()));
            shown.texts.insert(Plain(button->toolTip()));
        }
        if (model) {
            for (int column = 0; column < model->columnCount(); ++column)
                shown.texts.insert(Plain(model->headerData(column, Qt::Horizontal).toString()));
        }
        if (ready) {
            shown.folder_kind = Plain(model->data(listed.siblingAtColumn(2)).toString());
            shown.folder_date = Plain(model->data(listed.siblingAtColumn(3)).toString());
            shown.movie_kind = Plain(model->data(model->index(QString::fromStdString(movie)).siblingAtColumn(2)).toString());
        }
        poll.stop();
        dialog->reject();
    });
    poll.start(20);
    platform::ui::FileDialogOptions options;
    options.folder = folder;
    platform::ui::ShowOpenFileDialog(nullptr, options);
    shown.texts.erase("");
    return shown;
}

class ToolkitLanguage : public ::testing::TestWithParam<std::string> {
protected:
    void TearDown() override {
        resources::SetStringLanguage("en");
        COrvikaPCToolApp::ApplyToolkitLanguage();
    }
};

TEST_P(ToolkitLanguage, TheFileDialogSpeaksTheInterfaceLanguage) {
    shell_test::TempFolder folder("toolkit_language");
    const std::string subfolder = folder.str() + "/media";
    std::filesystem::create_directories(subfolder);
    const std::string movie = folder.str() + "/clip.mp4";
    std::ofstream(movie) << "not played here";
    resources::SetStringLanguage(GetParam());
    COrvikaPCToolApp::ApplyToolkitLanguage();
    const Shown shown = ReadFileDialog(folder.str(), subfolder, movie);
    ASSERT_FALSE(shown.texts.empty());
    ASSERT_FALSE(shown.folder_kind.empty()) << "the folder was not listed";
    // The toolkit's English words, but for those a language writes the same way.
    const std::set<std::string> english = {"Look in:", "File name:", "Files of type:", "Open", "Cancel", "Back", "Forward",
                                           "Parent Directory", "Create New Folder", "List View", "Detail View", "Name",
                                           "Size", "Type", "Date Modified", "Folder"};
    const std::set<std::string> same_word = {"de:Name", "fr:Type", "nl:Type", "pl:Folder"};
    for (const std::string& text : shown.texts) {
        if (english.count(text) && !same_word.count(GetParam() + ":" + text)) ADD_FAILURE() << "English left: \"" << text << "\"";
    }
    if (!same_word.count(GetParam() + ":Folder")) EXPECT_NE(shown.folder_kind, "Folder");
    // A movie's kind: the system's name in the language, or its extension in the toolkit's words.
    EXPECT_FALSE(shown.movie_kind.empty());
    EXPECT_NE(shown.movie_kind, "MPEG-4 video");
    EXPECT_EQ(shown.movie_kind.find("File"), std::string::npos) << shown.movie_kind;
    // Dates in the language's forms (not a 12-hour English clock).
    const QLocale language(QString::fromStdString(GetParam() == "pt" ? "pt_PT" : GetParam()));
    const QDateTime modified = QFileInfo(QString::fromStdString(subfolder)).lastModified();
    EXPECT_EQ(shown.folder_date, Plain(language.toString(modified, QLocale::ShortFormat)));
}

std::vector<std::string> OtherLanguages() {
    std::vector<std::string> codes = resources::LanguageCodes();
    codes.erase(codes.begin());
    return codes;
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, ToolkitLanguage, ::testing::ValuesIn(OtherLanguages()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
