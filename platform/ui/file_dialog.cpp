#include "platform/ui/file_dialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMessageBox>
#include <QTreeView>
#include <map>
#include <memory>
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
        // A name taken after the program was asked to end (a key still queued) is not the user's
        // to save any more.
        if (ending_) return;
        const QStringList chosen = selectedFiles();
        if (acceptMode() == AcceptSave && options_.refuse && !chosen.isEmpty() && options_.refuse(FromQString(chosen.front()))) {
            QMessageBox refusal(QMessageBox::Warning, QString::fromStdString(options_.refusal_caption),
                                QString::fromStdString(options_.refusal_text), QMessageBox::Ok, this);
            refusal.exec();
            // The keyboard back to the name field for another name; without a window manager
            // nobody else gives it back once the box is gone.
            activateWindow();
            return;
        }
        QFileDialog::accept();
    }

    // The program's end cannot wait for the user's answer: the chooser is cancelled as its Cancel
    // would, and nothing chosen meanwhile counts.
    void EndForShutdown() {
        ending_ = true;
        reject();
    }
    bool Ending() const { return ending_; }

protected:
    // Every box shown over the chooser runs a loop of its own: ours (a refused name) and the
    // toolkit's (whether to replace a file, a name not found, whether to delete a file). Each is
    // registered while it shows, so that the end of the program ends it too and does not wait
    // for its answer.
    void childEvent(QChildEvent* event) override {
        if (event->added()) event->child()->installEventFilter(this);
        QFileDialog::childEvent(event);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* box = qobject_cast<QDialog*>(watched);
            if (box && box->isWindow() && !boxes_.count(box))
                boxes_.emplace(box, std::make_unique<ModalLoopScope>([box] { box->reject(); }));
        } else if (event->type() == QEvent::Hide) {
            boxes_.erase(watched);
        }
        return QFileDialog::eventFilter(watched, event);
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
    bool ending_ = false;
    std::map<QObject*, std::unique_ptr<ModalLoopScope>> boxes_;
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

// Runs the dialog modally; the chosen paths, none when cancelled or when the program was asked
// to end meanwhile.
QStringList Run(Chooser& dialog) {
    // Made once and kept: the dialog's model may ask it until the dialog is gone.
    static auto* const kinds = new FileKindByExtension;
    if (!FileKindNamesInToolkitLanguage()) dialog.setIconProvider(kinds);
    const ModalLoopScope registered([&dialog] { dialog.EndForShutdown(); });
    const bool accepted = dialog.exec() == QDialog::Accepted;
    return accepted && !dialog.Ending() ? dialog.selectedFiles() : QStringList();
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
