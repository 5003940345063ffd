#include "platform/ui/toolkit_language.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibraryInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QTranslator>
#include <QtCore/private/qlocale_p.h>
#include <memory>

namespace platform::ui {
namespace {

QString Key(const char* context, const char* source) {
    return QString::fromUtf8(context) + QChar(4) + QString::fromUtf8(source);
}

// Answers the texts it was given; a null answer lets the toolkit ask the next translation.
class FillInTranslator : public QTranslator {
public:
    explicit FillInTranslator(const std::vector<ToolkitTranslation>& texts) {
        for (const ToolkitTranslation& text : texts)
            texts_.insert(Key(text.context.c_str(), text.source.c_str()), QString::fromStdString(text.translation));
    }
    QString translate(const char* context, const char* source, const char*, int) const override {
        return texts_.value(Key(context, source));
    }
    bool isEmpty() const override { return texts_.isEmpty(); }

private:
    QHash<QString, QString> texts_;
};

// The system locale as the toolkit sees it (dates in the file dialog, sizes, kinds of file), set
// to the interface language's: every question falls back to that locale's own data.
class InterfaceSystemLocale : public QSystemLocale {
public:
    explicit InterfaceSystemLocale(QLocale locale) : locale_(std::move(locale)) {}
    QVariant query(QueryType type, QVariant) const override {
        if (type == UILanguages) return locale_.uiLanguages();
        return {};
    }
    QLocale fallbackLocale() const override { return locale_; }

private:
    QLocale locale_;
};

struct Installed {
    std::unique_ptr<QTranslator> qt;
    std::unique_ptr<QTranslator> fill_in;
    InterfaceSystemLocale* system_locale = nullptr;  // replaced with each choice; the last one stays
    bool file_kinds_speak = true;
    bool original_known = false;
    QLocale original;  // the locale's own system locale
};

Installed& TheInstalled() {
    static Installed installed;
    return installed;
}

QLocale LocaleOf(const std::string& language) {
    // Portugal's Portuguese: QLocale("pt") alone means Brazil's.
    return QLocale(QString::fromStdString(language == "pt" ? "pt_PT" : language));
}

// Qt's own translation for a language: the exact one, the language alone, or another territory's.
std::unique_ptr<QTranslator> LoadQtTranslation(const std::string& language) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QString code = QString::fromStdString(language);
    const QString base = code.section('_', 0, 0);
    QStringList candidates = {"qtbase_" + code + ".qm", "qtbase_" + base + ".qm"};
    candidates += QDir(folder).entryList({"qtbase_" + base + "_*.qm"}, QDir::Files, QDir::Name);
    for (const QString& name : candidates) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(name, folder)) return translator;
    }
    return nullptr;
}

}  // namespace

void SetToolkitLanguage(const std::string& language, const std::vector<ToolkitTranslation>& fill_ins) {
    Installed& installed = TheInstalled();
    if (!installed.original_known) {
        installed.original = QLocale::system();
        installed.original_known = true;
    }
    for (auto* translator : {&installed.qt, &installed.fill_in}) {
        if (*translator) QCoreApplication::removeTranslator(translator->get());
        translator->reset();
    }
    // Back to the locale's own forms before another language's are chosen.
    delete installed.system_locale;
    installed.system_locale = nullptr;

    const bool english = language.empty() || language == "en";
    const QLocale chosen = english ? installed.original : LocaleOf(language);
    // The mime database names kinds of file in the default locale's language, else in English.
    const QMimeType movie = QMimeDatabase().mimeTypeForName("video/mp4");
    QLocale::setDefault(QLocale::c());
    const QString english_name = movie.comment();
    QLocale::setDefault(chosen);
    installed.file_kinds_speak = english || movie.comment() != english_name;
    if (english) return;
    if (chosen.language() != installed.original.language()) installed.system_locale = new InterfaceSystemLocale(chosen);
    // The translator installed last is asked first: Qt's own, then the fill-ins.
    if (!fill_ins.empty()) {
        installed.fill_in = std::make_unique<FillInTranslator>(fill_ins);
        QCoreApplication::installTranslator(installed.fill_in.get());
    }
    installed.qt = LoadQtTranslation(language);
    if (installed.qt) QCoreApplication::installTranslator(installed.qt.get());
}

bool FileKindNamesInToolkitLanguage() { return TheInstalled().file_kinds_speak; }

}  // namespace platform::ui
