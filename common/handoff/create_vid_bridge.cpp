/*
 * Carries a picture-to-video job from one program to another as a small XML file. The writing side
 * turns an Elements_t into elements in a callback that handoff::WriteDocument runs inside the
 * root; the reading side loads the whole text through handoff::ReadDocument and rebuilds the job
 * from its nodes. Both directions keep a missing text apart from an empty one. The overloads
 * without a path look up the shared location first and give up when there is none.
 */
#include "common/handoff/create_vid_bridge.h"

#include "common/base/debug_log.h"
#include "common/base/qiv_exception.h"
#include "common/handoff/handoff_file.h"
#include "platform/base/private_file.h"
#include "platform/xml/xml_reader.h"
#include "platform/xml/xml_writer.h"

namespace {

constexpr const char* kFileName = "createVid.xml";

}  // namespace

// The count is taken before the vector is moved out, which works only because srcFileNum is
// declared ahead of srcFiles: members are initialised in declaration order. With the two fields
// swapped, a list of three pictures would be recorded as 0.
CCreateVidBridge::Elements_t::Elements_t(std::optional<std::string> destination,
                                         std::vector<std::optional<std::string>> paths)
    : destFile(std::move(destination)), srcFileNum(static_cast<int32_t>(paths.size())), srcFiles(std::move(paths)) {}

std::string CCreateVidBridge::HandoffPath() { return handoff::FilePath(kFileName); }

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
    return handoff::WriteDocument(path, [&job](platform::XmlWriter& writer) {
        // What is written reads back as it stands: an element without content reads as none, so
        // an empty text that is there goes out as an empty CDATA section (read as ""), and a
        // missing one as an element without content.
        bool ok = true;
        if (job.destFile && job.destFile->empty()) {
            ok = writer.WriteStartElement("DESTFILE") && writer.WriteCData("") && writer.WriteFullEndElement();
        } else {
            ok = writer.WriteElementString("DESTFILE", job.destFile.value_or(std::string()));
        }
        // The number comes from the list itself, since srcFileNum is a public field that may no
        // longer match it. It has to go out ahead of the SRCFILE elements: ReadXML sizes its list
        // from it and drops paths met earlier.
        ok = ok && writer.WriteElementString("SRCFILE_NUM", std::to_string(job.srcFiles.size()));
        for (const std::optional<std::string>& source : job.srcFiles) {
            // Once ok is false the && chain skips the remaining writes. A source without a value
            // skips only WriteCData, so its SRCFILE still goes out and the pictures after it keep
            // their index.
            ok = ok && writer.WriteStartElement("SRCFILE") && writer.WriteStartElement("PATH") &&
                 (!source || writer.WriteCData(*source)) && writer.WriteFullEndElement() && writer.WriteFullEndElement();
        }
        return ok;
    });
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
        const std::optional<std::string> document = handoff::ReadDocument(path);
        if (!document) throw SetException(QIV_HERE, -1);
        platform::XmlReader reader;
        if (!reader.OpenMemory(*document)) throw SetException(QIV_HERE, -1);

        auto job = std::make_unique<Elements_t>();
        bool counted = false;
        // Index of the picture being read: the first PATH finds 0 and fills srcFiles[0], its
        // SRCFILE end tag makes this 1, and the next PATH fills srcFiles[1].
        size_t srcEnds = 0;
        std::string element;
        using Node = platform::XmlReader::NodeType;
        Node type;
        while (reader.Read(&type) == platform::XmlReader::ReadResult::kNode) {
            if (type == Node::kElement || type == Node::kEndElement) {
                // A text node comes separately from its tag, so the last tag name is kept to tell
                // which element the value belongs to.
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
                const int64_t count = handoff::ReadNumber(value);
                // The range is tested on the 64-bit value, before the cast and before the list is
                // allocated. A second count is refused, as assign would wipe the paths collected
                // so far. 0 passes and gives a job without pictures.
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
