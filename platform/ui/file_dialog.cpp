#include "platform/ui/file_dialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMessageBox>
#include <QTreeView>
#include <vector>

#include "platform/ui/modal_loops.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/text_shown.h"
#include "platform/ui/toolkit_language.h"
#include "platform/ui/window_impl.h"

namespace platform::ui {
namespace {

// The owner's widget for a toolkit dialog about to run its own modal loop; any mouse capture is
// released first, as a modal loop of ours does.
QWidget* ModalOwnerWidget(Window* owner) {
    Window::ReleaseCapture();
    return owner && owner->IsWindow() ? owner->impl()->widget : nullptr;
}

// The texts the dialog shows of ours.
void ReportTexts(const FileDialogOptions& options) {
    ReportShownText(options.title, TextPlace::FileDialog);
    ReportShownText(options.filter, TextPlace::FileDialog);
    ReportShownText(options.refusal_caption, TextPlace::FileDialog);
    ReportShownText(options.refusal_text, TextPlace::FileDialog);
}

// The toolkit's dialog (never a desktop's own, which would neither speak the interface language
// nor check the chosen name), refusing what the options refuse before it accepts a name or asks
// whether to replace the file.
class Chooser : public QFileDialog {
public:
    Chooser(Window* owner, const FileDialogOptions& options, const QString& start)
        : QFileDialog(ModalOwnerWidget(owner), QString::fromStdString(options.title), start, QString::fromStdString(options.filter)),
          options_(options) {
        setOption(QFileDialog::DontUseNativeDialog);
        if (!options.default_extension.empty()) setDefaultSuffix(QString::fromStdString(options.default_extension));
        // The detail view's size, kind and date columns take the width of what they show each time
        // a folder is listed.
        if (auto* model = findChild<QFileSystemModel*>())
            connect(model, &QFileSystemModel::directoryLoaded, this, [this] { FitColumns(); });
    }

    void accept() override {
        const QStringList chosen = selectedFiles();
        if (acceptMode() == AcceptSave && options_.refuse && !chosen.isEmpty() && options_.refuse(FromQString(chosen.front()))) {
            QMessageBox refusal(QMessageBox::Warning, QString::fromStdString(options_.refusal_caption),
                                QString::fromStdString(options_.refusal_text), QMessageBox::Ok, this);
            const ModalLoopScope registered([&refusal] { refusal.reject(); });
            refusal.exec();
            // The keyboard back to the name field for another name; without a window manager
            // nobody else gives it back once the box is gone.
            activateWindow();
            return;
        }
        QFileDialog::accept();
    }

private:
    void FitColumns() {
        auto* view = findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!view) return;
        // The names take what the others leave, so that all of them show beside the names.
        view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < view->header()->count(); ++column) view->resizeColumnToContents(column);
    }

    const FileDialogOptions& options_;
};

// Names a file by its extension in the toolkit's words ("MP4 file"), for a language the
// system's names of kinds of file do not speak.
class FileKindByExtension : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        if (!info.isFile()) return QFileIconProvider::type(info);
        const QString suffix = info.suffix();
        if (suffix.isEmpty()) return QCoreApplication::translate("QAbstractFileIconProvider", "File");
        return QCoreApplication::translate("QFileDialog", "%1 File").arg(suffix.toUpper());
    }
};

// Runs the dialog modally; the chosen paths, none when cancelled.
QStringList Run(QFileDialog& dialog) {
    // Made once and kept: the dialog's model may ask it until the dialog is gone.
    static auto* const kinds = new FileKindByExtension;
    if (!FileKindNamesInToolkitLanguage()) dialog.setIconProvider(kinds);
    // The program's end cannot wait for the user's answer: it cancels the chooser.
    const ModalLoopScope registered([&dialog] { dialog.reject(); });
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString StartPath(const FileDialogOptions& options) {
    if (options.file_name.empty()) return QString::fromStdString(options.folder);
    if (options.folder.empty()) return QString::fromStdString(options.file_name);
    return QString::fromStdString(options.folder + "/" + options.file_name);
}

}  // namespace

std::vector<std::string> ShowOpenFileDialog(Window* owner, const FileDialogOptions& options) {
    ReportTexts(options);
    Chooser dialog(owner, options, StartPath(options));
    dialog.setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    std::vector<std::string> paths;
    for (const QString& path : Run(dialog)) paths.push_back(FromQString(path));
    return paths;
}

std::string ShowSaveFileDialog(Window* owner, const FileDialogOptions& options) {
    ReportTexts(options);
    Chooser dialog(owner, options, StartPath(options));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList chosen = Run(dialog);
    return chosen.isEmpty() ? std::string() : FromQString(chosen.front());
}

std::string ShowFolderDialog(Window* owner, const FileDialogOptions& options) {
    ReportTexts(options);
    Chooser dialog(owner, options, QString::fromStdString(options.folder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    const QStringList chosen = Run(dialog);
    return chosen.isEmpty() ? std::string() : FromQString(chosen.front());
}

}  // namespace platform::ui
