// The toolkit's own file dialog speaks the interface language: its labels, buttons, tool tips,
// column titles, the kind of a folder and the dates and times, in every interface language; and its
// detail columns are as wide as what they show.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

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
    // Detail columns (size, kind, date) narrower than what they show: title, width wanted, width.
    std::vector<std::string> cut_columns;
};

std::string Plain(const QString& text) { return QString(text).remove('&').trimmed().toStdString(); }

// The detail columns (size, kind, date) narrower than what they show: title, width wanted, width.
std::vector<std::string> CutColumns(const QFileDialog& dialog, const QFileSystemModel& model) {
    std::vector<std::string> cut;
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view) return {"no detail view"};
    for (int column = 1; column < view->header()->count(); ++column) {
        const int wanted = std::max(static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column), view->header()->sectionSizeHint(column));
        if (view->header()->sectionSize(column) < wanted)
            cut.push_back(Plain(model.headerData(column, Qt::Horizontal).toString()) + " " + std::to_string(wanted) + " > " +
                          std::to_string(view->header()->sectionSize(column)));
    }
    return cut;
}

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
        // Asking the model for the folder reads it at once, before the dialog hears that the listing
        // is done and fits its columns: wait for both.
        const bool listed_with_date = listed.isValid() && !model->data(listed.siblingAtColumn(3)).toString().isEmpty();
        const std::vector<std::string> cut = listed_with_date ? CutColumns(*dialog, *model) : std::vector<std::string>{};
        const bool ready = listed_with_date && cut.empty();
        if (!ready && std::chrono::steady_clock::now() < deadline) return;
        shown.cut_columns = cut;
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
        if (listed_with_date) {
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

// Puts the interface language back to English after each test.
template <class Base>
class InEnglishAfter : public Base {
protected:
    void TearDown() override {
        resources::SetStringLanguage("en");
        COrvikaPCToolApp::ApplyToolkitLanguage();
    }
};
using ToolkitLanguage = InEnglishAfter<::testing::TestWithParam<std::string>>;
using ToolkitTime = InEnglishAfter<::testing::Test>;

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
    if (!same_word.count(GetParam() + ":Folder")) {
        EXPECT_NE(shown.folder_kind, "Folder");
    }
    EXPECT_EQ(shown.cut_columns, std::vector<std::string>{}) << "every detail column as wide as what it shows";
    // A movie's kind: the system's name in the language, or its extension in the toolkit's words.
    EXPECT_FALSE(shown.movie_kind.empty());
    EXPECT_NE(shown.movie_kind, "MPEG-4 video");
    EXPECT_EQ(shown.movie_kind.find("File"), std::string::npos) << shown.movie_kind;
    // Dates in the language's forms (not a 12-hour English clock); a day period the toolkit cannot
    // write is the next test's.
    const QLocale language(QString::fromStdString(GetParam() == "pt" ? "pt_PT" : GetParam()));
    const QDateTime modified = QFileInfo(QString::fromStdString(subfolder)).lastModified();
    if (!language.dateTimeFormat(QLocale::ShortFormat).contains(QLatin1Char('B'))) {
        EXPECT_EQ(shown.folder_date, Plain(language.toString(modified, QLocale::ShortFormat)));
    }
}

// Traditional Chinese writes the half of the day before a 12-hour clock ("下午11:46"), where the
// toolkit would show the pattern letter and a 24-hour clock ("B23:46").
TEST_F(ToolkitTime, TraditionalChineseTimesShowTheHalfOfTheDay) {
    shell_test::TempFolder folder("toolkit_language_time");
    const std::string subfolder = folder.str() + "/media";
    std::filesystem::create_directories(subfolder);
    struct Case {
        int hour;
        const char* shown;
    };
    for (const Case c : {Case{23, "2024/5/6 下午11:46"}, Case{9, "2024/5/6 上午9:46"}}) {
        SCOPED_TRACE(c.shown);
        struct tm local {};
        local.tm_year = 2024 - 1900;
        local.tm_mon = 4;
        local.tm_mday = 6;
        local.tm_hour = c.hour;
        local.tm_min = 46;
        local.tm_isdst = -1;
        const time_t when = mktime(&local);
        const struct timespec times[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, subfolder.c_str(), times, 0), 0);
        resources::SetStringLanguage("zh_TW");
        COrvikaPCToolApp::ApplyToolkitLanguage();
        EXPECT_EQ(ReadFileDialog(folder.str(), subfolder, folder.str() + "/none.mp4").folder_date, c.shown);
    }
}

std::vector<std::string> OtherLanguages() {
    std::vector<std::string> codes = resources::LanguageCodes();
    codes.erase(codes.begin());
    return codes;
}

INSTANTIATE_TEST_SUITE_P(EveryLanguage, ToolkitLanguage, ::testing::ValuesIn(OtherLanguages()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
