#include "common/handoff/create_vid_bridge.h"

#include <cctype>
#include <cstdio>

#include "common/base/debug_log.h"
#include "common/base/path_util.h"
#include "common/base/qiv_exception.h"
#include "platform/base/private_file.h"
#include "platform/base/win_defs.h"
#include "platform/xml/xml_reader.h"
#include "platform/xml/xml_writer.h"

namespace {

constexpr const char* kFileName = "createVid.xml";

// atoi-like: leading blanks, an optional sign, then digits up to the first other character.
// Saturates instead of overflowing, so a hostile count stays a large number and is refused.
int64_t ParseCount(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (value < INT64_C(1) << 40) value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

}  // namespace

CCreateVidBridge::Elements_t::Elements_t(std::optional<std::string> destination,
                                         std::vector<std::optional<std::string>> paths)
    : destFile(std::move(destination)), srcFileNum(static_cast<int32_t>(paths.size())), srcFiles(std::move(paths)) {}

std::string CCreateVidBridge::HandoffPath() {
    const std::string path = platform::PrivateFilePath(kFileName);
    return PathFitsMaxPath(path) ? path : std::string();
}

bool CCreateVidBridge::WriteXML(const Elements_t& job) {
    const std::string path = HandoffPath();
    if (path.empty()) {
        LogPrint(1, QIV_HERE, "no private folder for the hand-off file\n");
        return false;
    }
    return WriteXML(job, path);
}

bool CCreateVidBridge::RemoveXML() { return platform::RemovePrivateFile(HandoffPath()); }

bool CCreateVidBridge::WriteXML(const Elements_t& job, const std::string& path) {
    try {
        // The document is built in memory and written as a private file in one go.
        platform::XmlWriter writer;
        if (!writer.Open(path)) throw SetException(QIV_HERE, E_FAIL);
        writer.SetIndent(true);
        // What is written reads back as it stands: an element without content reads as none, so
        // an empty text that is there goes out as an empty CDATA section (read as ""), and a
        // missing one as an element without content.
        bool ok = writer.WriteStartDocument() && writer.WriteStartElement("INFORMATION");
        if (job.destFile && job.destFile->empty()) {
            ok = ok && writer.WriteStartElement("DESTFILE") && writer.WriteCData("") && writer.WriteFullEndElement();
        } else {
            ok = ok && writer.WriteElementString("DESTFILE", job.destFile.value_or(std::string()));
        }
        ok = ok && writer.WriteElementString("SRCFILE_NUM", std::to_string(job.srcFiles.size()));
        for (const std::optional<std::string>& source : job.srcFiles) {
            ok = ok && writer.WriteStartElement("SRCFILE") && writer.WriteStartElement("PATH") &&
                 (!source || writer.WriteCData(*source)) && writer.WriteFullEndElement() && writer.WriteFullEndElement();
        }
        ok = ok && writer.WriteFullEndElement() && writer.WriteEndDocument();
        if (!ok) throw SetException(QIV_HERE, E_FAIL);
        if (!platform::WritePrivateFile(path, writer.Document())) throw SetException(QIV_HERE, E_FAIL);
        return true;
    } catch (const CQivException& e) {
        LogException(e);
        return false;
    }
}

std::unique_ptr<CCreateVidBridge::Elements_t> CCreateVidBridge::ReadXML() {
    const std::string path = HandoffPath();
    if (path.empty()) {
        LogPrint(1, QIV_HERE, "no private folder for the hand-off file\n");
        return nullptr;
    }
    return ReadXML(path);
}

std::unique_ptr<CCreateVidBridge::Elements_t> CCreateVidBridge::ReadXML(const std::string& path) {
    try {
        // A file planted by another user, or a link to one, is never read.
        const std::optional<std::string> document = platform::ReadPrivateFile(path, kMaxFileBytes);
        if (!document) {
            LogPrint(1, QIV_HERE, "no private hand-off file at %s\n", path.c_str());
            throw SetException(QIV_HERE, -1);
        }
        platform::XmlReader reader;
        if (!reader.OpenMemory(*document)) throw SetException(QIV_HERE, -1);

        auto job = std::make_unique<Elements_t>();
        bool counted = false;
        size_t srcEnds = 0;
        std::string element;
        using Node = platform::XmlReader::NodeType;
        Node type;
        while (reader.Read(&type) == platform::XmlReader::ReadResult::kNode) {
            if (type == Node::kElement || type == Node::kEndElement) {
                element = reader.LocalName();
                if (type == Node::kEndElement && element == "SRCFILE") ++srcEnds;
                continue;
            }
            if (type != Node::kText && type != Node::kCData) continue;
            const std::string value = reader.Value();
            if (element == "DESTFILE") {
                // Text and CDATA pieces of one element (escapes, split sections) belong together.
                job->destFile = job->destFile.value_or(std::string()) + value;
            } else if (element == "SRCFILE_NUM") {
                const int64_t count = ParseCount(value);
                if (counted || count < 0 || count > kMaxSrcFiles) {
                    LogPrint(1, QIV_HERE, "SRCFILE_NUM refused: %s\n", value.c_str());
                    throw SetException(QIV_HERE, -2);
                }
                counted = true;
                job->srcFileNum = static_cast<int32_t>(count);
                job->srcFiles.assign(static_cast<size_t>(count), std::nullopt);
            } else if (element == "PATH" && srcEnds < job->srcFiles.size()) {
                std::optional<std::string>& entry = job->srcFiles[srcEnds];
                entry = entry.value_or(std::string()) + value;
            }
        }
        return job;
    } catch (const CQivException& e) {
        LogException(e);
        return nullptr;
    }
}
