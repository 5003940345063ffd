// The upload hand-off file corvytup.xml.
#include <algorithm>
#include <cstdint>

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/handoff/handoff_file.h"
#include "platform/base/private_file.h"
#include "platform/base/win_defs.h"
#include "platform/xml/xml_reader.h"
#include "platform/xml/xml_writer.h"
#include "uploader/corv_yt_uploader.h"

namespace {

constexpr const char* kFileName = "corvytup.xml";

// A plain cast would wrap: 4294967296 would become 0, whereas clamping gives 2147483647.
int32_t ClampToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

std::string CCorvYtUploader::HandoffPath() { return handoff::FilePath(kFileName); }

bool CCorvYtUploader::RemoveXML() { return platform::RemovePrivateFile(HandoffPath()); }

bool CCorvYtUploader::ReadXML(std::vector<UploadEntry_t>* entries, int32_t* count, int32_t* index,
                              std::optional<std::string>* name) {
    const std::string path = HandoffPath();
    if (path.empty()) {
        LogPrint(1, QIV_HERE, "no private folder for the hand-off file\n");
        // Resets the caller's values just as an unreadable file would, so that no earlier job
        // survives in them. Null output pointers are allowed and skipped.
        if (entries) entries->clear();
        if (count) *count = 0;
        if (index) *index = -1;
        if (name) name->reset();
        return false;
    }
    return ReadXML(path, entries, count, index, name);
}

bool CCorvYtUploader::ReadXML(const std::string& path, std::vector<UploadEntry_t>* entries, int32_t* count,
                              int32_t* index, std::optional<std::string>* name) {
    // Results are gathered in locals and handed over at the end, also after a failure. The outputs
    // then hold whatever was read before the error, or these defaults.
    std::vector<UploadEntry_t> list;
    int32_t file_count = 0;
    int32_t token_index = -1;
    std::optional<std::string> account;
    bool ok = true;
    try {
        const std::optional<std::string> document = handoff::ReadDocument(path);
        // A document that is missing or cannot be opened is thrown to the handler below, which
        // logs it and turns it into a false result, so the caller does not see this exception.
        if (!document) throw SetException(QIV_HERE, E_FAIL);
        platform::XmlReader reader;
        if (!reader.OpenMemory(*document)) throw SetException(QIV_HERE, E_FAIL);
        using Node = platform::XmlReader::NodeType;
        std::string element;
        // Text and CDATA pieces inside one element (a CDATA section holding "]]>" is written as
        // two) make one value; a later element of the same name replaces it.
        bool fresh = false;
        size_t entry = 0;
        Node type;
        while (reader.Read(&type) == platform::XmlReader::ReadResult::kNode) {
            if (type == Node::kElement) {
                element = reader.LocalName();
                fresh = true;
                continue;
            }
            if (type == Node::kEndElement) {
                element = reader.LocalName();
                // The closing tag advances the index, so the fields of the first FILE go to
                // list[0] and those of the second to list[1].
                if (element == "FILE") ++entry;
                fresh = false;
                continue;
            }
            if (type != Node::kText && type != Node::kCData) continue;
            const std::string piece = reader.Value();
            auto assign = [&](std::optional<std::string>& field) {
                // The first piece after a start tag replaces the field and later ones are
                // appended: "a]]" followed by ">b" gives "a]]>b". The flag is cleared at the end
                // of each pass that handled text.
                field = fresh ? piece : field.value_or(std::string()) + piece;
            };
            if (element == "TOKENINDEX") {
                token_index = ClampToInt32(handoff::ReadNumber(piece));
            } else if (element == "NAME") {
                assign(account);
            } else if (element == "FILENUM") {
                const int64_t number = handoff::ReadNumber(piece);
                // Checked before the resize, so that a number in the file cannot demand an
                // arbitrarily large allocation. A count equal to kMaxFileCount is still accepted.
                if (number > kMaxFileCount) {
                    LogPrint(1, QIV_HERE, "FILENUM refused: %s\n", piece.c_str());
                    throw SetException(QIV_HERE, E_FAIL);
                }
                file_count = ClampToInt32(number);
                // The list gets its size here, so FILENUM has to precede the FILE elements. A
                // repeated FILENUM discards the entries read so far, and a count of zero or less
                // leaves the list empty.
                list.clear();
                if (file_count > 0) list.resize(static_cast<size_t>(file_count));
            } else if (element == "PATH" || element == "TITLE" || element == "DESCRIPTION" || element == "PERMISSION") {
                // Fields beyond the announced count are ignored: with FILENUM 2, a third FILE has
                // index 2 and is dropped.
                if (entry < list.size()) {
                    UploadEntry_t& target = list[entry];
                    assign(element == "PATH"    ? target.path
                           : element == "TITLE" ? target.title
                           : element == "DESCRIPTION" ? target.description
                                                      : target.permission);
                }
            }
            fresh = false;
        }
    } catch (const CQivException& e) {
        LogException(e);
        ok = false;
    }
    // An empty name is reported as no name, so callers have a single case to handle.
    if (account && account->empty()) account.reset();
    if (entries) *entries = std::move(list);
    if (count) *count = file_count;
    if (index) *index = token_index;
    if (name) *name = std::move(account);
    return ok;
}

int CCorvYtUploader::WriteXML(const std::vector<UploadEntry_t>& entries, int32_t index, std::string_view name) {
    const std::string path = HandoffPath();
    if (path.empty()) {
        LogPrint(1, QIV_HERE, "no private folder for the hand-off file\n");
        return 0;
    }
    WriteXMLFile(path, entries, index, name);
    return 0;
}

bool CCorvYtUploader::WriteXMLFile(const std::string& path, const std::vector<UploadEntry_t>& entries, int32_t index,
                                   std::string_view name) {
    return handoff::WriteDocument(path, [&](platform::XmlWriter& writer) {
        // FILENUM is written ahead of the FILE elements because ReadXML sizes its list from it.
        // The first write that fails ends the callback with false.
        if (!writer.WriteElementString("TOKENINDEX", std::to_string(index)) || !writer.WriteElementString("NAME", name) ||
            !writer.WriteElementString("FILENUM", std::to_string(entries.size())))
            return false;
        for (const UploadEntry_t& entry : entries) {
            if (!writer.WriteStartElement("FILE")) return false;
            // These three hold free text, hence CDATA. A field that is not set gets no element and
            // so reads back as not set.
            const std::pair<const char*, const std::optional<std::string>*> cdata[] = {
                {"PATH", &entry.path}, {"TITLE", &entry.title}, {"DESCRIPTION", &entry.description}};
            for (const auto& [element, text] : cdata) {
                if (!*text) continue;
                if (!writer.WriteStartElement(element) || !writer.WriteCData(**text) || !writer.WriteFullEndElement())
                    return false;
            }
            if (entry.permission && !writer.WriteElementString("PERMISSION", *entry.permission)) return false;
            if (!writer.WriteFullEndElement()) return false;
        }
        return true;
    });
}
