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

// A time pattern with the locale data's day-period letters ('B' "in the evening", 'b' "noon"),
// which this toolkit does not know, given its AM/PM marker instead: an unknown letter would show
// as itself, and 'h' beside it would then count 24 hours ("B23:46" for "下午11:46").
QString WithKnownDayPeriod(const QString& pattern) {
    QString known;
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (quoted || (c != QLatin1Char('B') && c != QLatin1Char('b'))) {
            known += c;
            continue;
        }
        while (i + 1 < pattern.size() && pattern[i + 1] == c) ++i;
        known += QLatin1String("AP");
    }
    return known;
}

bool HasUnknownDayPeriod(const QLocale& locale) {
    for (const QLocale::FormatType format : {QLocale::ShortFormat, QLocale::LongFormat})
        if (WithKnownDayPeriod(locale.dateTimeFormat(format)) != locale.dateTimeFormat(format)) return true;
    return false;
}

// The system locale as the toolkit sees it (dates in the file dialog, sizes, kinds of file): the
// given locale's own data, with time patterns the toolkit reads.
class InterfaceSystemLocale : public QSystemLocale {
public:
    explicit InterfaceSystemLocale(QLocale locale) : locale_(std::move(locale)) {}
    QVariant query(QueryType type, QVariant) const override {
        switch (type) {
        case UILanguages: return locale_.uiLanguages();
        case TimeFormatShort: return WithKnownDayPeriod(locale_.timeFormat(QLocale::ShortFormat));
        case TimeFormatLong: return WithKnownDayPeriod(locale_.timeFormat(QLocale::LongFormat));
        case DateTimeFormatShort: return WithKnownDayPeriod(locale_.dateTimeFormat(QLocale::ShortFormat));
        case DateTimeFormatLong: return WithKnownDayPeriod(locale_.dateTimeFormat(QLocale::LongFormat));
        default: return {};
        }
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
    // Dates and numbers in the language's forms, unless the locale speaks it already; either way
    // with times the toolkit can write.
    const bool own_forms = english || chosen.language() == installed.original.language();
    const QLocale forms = own_forms ? QLocale(installed.original.name()) : chosen;
    if (!own_forms || HasUnknownDayPeriod(forms)) installed.system_locale = new InterfaceSystemLocale(forms);
    if (english) return;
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
