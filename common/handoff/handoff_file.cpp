/*
 * Locates, writes and reads the private XML files that programs hand to each other, and parses the
 * numbers in them. A writer supplies only the elements inside the root; opening, closing and
 * storing the document happen here. Reading returns the raw text and leaves the XML parsing to the
 * caller.
 */
#include "common/handoff/handoff_file.h"

#include <cctype>

#include "common/base/debug_log.h"
#include "common/base/path_util.h"
#include "common/base/qiv_exception.h"
#include "platform/base/private_file.h"
#include "platform/base/win_defs.h"
#include "platform/xml/xml_writer.h"

namespace handoff {

std::string FilePath(const char* name) {
    const std::string path = platform::PrivateFilePath(name);
    return PathFitsMaxPath(path) ? path : std::string();
}

bool WriteDocument(const std::string& path, const std::function<bool(platform::XmlWriter&)>& content) {
    try {
        // The document is built in memory and written as a private file in one go.
        platform::XmlWriter writer;
        if (!writer.Open(path)) throw SetException(QIV_HERE, E_FAIL);
        writer.SetIndent(true);
        // The || chain fixes the order: content runs after the root is opened and before it is
        // closed, and the first failing step skips the rest. The throw comes ahead of
        // WritePrivateFile, so a half-built document is not stored.
        if (!writer.WriteStartDocument() || !writer.WriteStartElement("INFORMATION") || !content(writer) ||
            !writer.WriteFullEndElement() || !writer.WriteEndDocument())
            throw SetException(QIV_HERE, E_FAIL);
        if (!platform::WritePrivateFile(path, writer.Document())) throw SetException(QIV_HERE, E_FAIL);
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

std::optional<std::string> ReadDocument(const std::string& path) {
    // A file planted by another user, or a link to one, is never read.
    std::optional<std::string> document = platform::ReadPrivateFile(path, kMaxFileBytes);
    if (!document) LogPrint(1, QIV_HERE, "no private hand-off file at %s\n", path.c_str());
    return document;
}

int64_t ReadNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // Digits stop counting once value reaches 2^40 (about 1.1 million million), so the last
        // multiplication by 10 stays far inside 64 bits. Twenty nines in a row end as
        // 9,999,999,999,999; the remaining digits are stepped over.
        if (value < INT64_C(1) << 40) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

}  // namespace handoff
