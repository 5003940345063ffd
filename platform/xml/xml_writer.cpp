/*
 * Builds an XML document in memory with libxml2's text writer and puts it on disk only at the end.
 * Open makes the buffer and the writer, the Write calls pass through Impl::Step, and Close
 * flushes, hands the text to ReplaceFile and frees both. After a failed step the `failed` flag
 * keeps later steps from running until the next Open clears it. Without an open document the Write
 * calls and Close return false and Document returns an empty string.
 */
#include "platform/xml/xml_writer.h"

#include <libxml/xmlwriter.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace platform {

namespace {

// The pointer is borrowed from `text` and libxml2 expects a terminated string, which is why the
// callers copy their string views into a std::string first.
const xmlChar* X(const std::string& text) { return reinterpret_cast<const xmlChar*>(text.c_str()); }

// Writes `bytes` to a new file next to `path` and renames it over `path`.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
    std::string pattern = path + ".XXXXXX";
    // mkstemp overwrites the six X's in place, so it needs a writable, terminated array.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    size_t written = 0;
    // write may take fewer bytes than it is given, so the loop goes on from `written`. An error
    // ends it early, and the size comparison below then turns that into a failure.
    while (written < bytes.size()) {
        const ssize_t got = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (got <= 0) break;
        written += static_cast<size_t>(got);
    }
    // mkstemp makes the file 0600; the hand-off files are ordinary user files.
    const bool ok = written == bytes.size() && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even when an earlier step failed. The
    // rename is reached only with all bytes written and synced, because the condition stops at its
    // first true part.
    if (::close(fd) != 0 || !ok || std::rename(name.data(), path.c_str()) != 0) {
        ::unlink(name.data());
        return false;
    }
    return true;
}

}  // namespace

struct XmlWriter::Impl {
    // The writer appends to this buffer but does not own it, so both are freed separately.
    xmlBufferPtr buffer = nullptr;
    xmlTextWriterPtr writer = nullptr;
    std::string path;
    bool failed = false;

    void Drop() {
        // The writer goes first: freeing it can still flush pending output into the buffer.
        if (writer != nullptr) xmlFreeTextWriter(writer);
        if (buffer != nullptr) xmlBufferFree(buffer);
        writer = nullptr;
        buffer = nullptr;
    }
    // Runs one writer call when nothing failed before; a negative result marks the document failed.
    template <typename F>
    bool Step(F&& call) {
        if (failed || writer == nullptr) return false;
        if (call() < 0) failed = true;
        return !failed;
    }
    ~Impl() { Drop(); }
};

XmlWriter::XmlWriter() : impl_(std::make_unique<Impl>()) {}
XmlWriter::~XmlWriter() = default;

bool XmlWriter::Open(const std::string& utf8Path) {
    impl_->Drop();
    impl_->failed = false;
    impl_->path = utf8Path;
    impl_->buffer = xmlBufferCreate();
    // The 0 means no compression. Without a buffer the writer stays null from Drop, and the next
    // line records the failure.
    if (impl_->buffer != nullptr) impl_->writer = xmlNewTextWriterMemory(impl_->buffer, 0);
    impl_->failed = impl_->writer == nullptr;
    return !impl_->failed;
}

void XmlWriter::SetIndent(bool indent) {
    if (impl_->writer == nullptr) return;
    xmlTextWriterSetIndent(impl_->writer, indent ? 1 : 0);
    xmlTextWriterSetIndentString(impl_->writer, reinterpret_cast<const xmlChar*>("  "));
}

bool XmlWriter::WriteStartDocument() {
    return impl_->Step([&] { return xmlTextWriterStartDocument(impl_->writer, nullptr, "UTF-8", nullptr); });
}

bool XmlWriter::WriteStartElement(std::string_view name) {
    const std::string n(name);
    return impl_->Step([&] { return xmlTextWriterStartElement(impl_->writer, X(n)); });
}

bool XmlWriter::WriteElementString(std::string_view name, std::string_view text) {
    const std::string n(name), t(text);
    return impl_->Step([&] { return xmlTextWriterWriteElement(impl_->writer, X(n), X(t)); });
}

bool XmlWriter::WriteString(std::string_view text) {
    const std::string t(text);
    return impl_->Step([&] { return xmlTextWriterWriteString(impl_->writer, X(t)); });
}

bool XmlWriter::WriteCData(std::string_view text) {
    // A section cannot hold "]]>": end it after "]]" and go on with ">" in the next one.
    size_t begin = 0;
    for (;;) {
        // For "a]]>b" `stop` is 1 and `end` 3, so the first section holds "a]]" and the second,
        // from 3 on, ">b". An empty text still writes one empty section.
        const size_t stop = text.find("]]>", begin);
        const size_t end = stop == std::string_view::npos ? text.size() : stop + 2;
        const std::string part(text.substr(begin, end - begin));
        if (!impl_->Step([&] { return xmlTextWriterWriteCDATA(impl_->writer, X(part)); })) return false;
        if (stop == std::string_view::npos) return true;
        begin = end;
    }
}

bool XmlWriter::WriteFullEndElement() {
    return impl_->Step([&] { return xmlTextWriterFullEndElement(impl_->writer); });
}

bool XmlWriter::WriteEndDocument() {
    return impl_->Step([&] { return xmlTextWriterEndDocument(impl_->writer); });
}

bool XmlWriter::Close() {
    if (impl_->writer == nullptr) return false;
    if (!impl_->failed) xmlTextWriterFlush(impl_->writer);
    const bool ok = !impl_->failed && ReplaceFile(impl_->path, Document());
    // The document is dropped even when the file could not be written, so another attempt has to
    // start again with Open.
    impl_->Drop();
    return ok;
}

std::string XmlWriter::Document() const {
    // Output may still wait inside the writer; without the flush the buffer could lack the latest
    // calls.
    if (impl_->writer != nullptr) xmlTextWriterFlush(impl_->writer);
    if (impl_->buffer == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(impl_->buffer)),
                       static_cast<size_t>(xmlBufferLength(impl_->buffer)));
}

}  // namespace platform
