#include "platform/xml/xml_reader.h"

#include <libxml/xmlreader.h>

namespace platform {

namespace {

// libxml2 would print parse errors to standard error; the caller learns of them from Read.
void IgnoreError(void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

// No network, no DTD loading, no entity substitution (so no entity expansion attacks).
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR;

std::string Text(xmlChar* owned) {
    if (owned == nullptr) return std::string();
    std::string text(reinterpret_cast<const char*>(owned));
    xmlFree(owned);
    return text;
}

}  // namespace

struct XmlReader::Impl {
    xmlTextReaderPtr reader = nullptr;
    std::string document;  // the in-memory input must outlive the reader

    void Close() {
        if (reader != nullptr) xmlFreeTextReader(reader);
        reader = nullptr;
        document.clear();
    }
    bool Adopt(xmlTextReaderPtr made) {
        reader = made;
        if (reader == nullptr) return false;
        xmlTextReaderSetErrorHandler(reader, IgnoreError, nullptr);
        return true;
    }
    ~Impl() { Close(); }
};

XmlReader::XmlReader() : impl_(std::make_unique<Impl>()) {}
XmlReader::~XmlReader() = default;

bool XmlReader::OpenFile(const std::string& utf8Path) {
    impl_->Close();
    return impl_->Adopt(xmlReaderForFile(utf8Path.c_str(), nullptr, kOptions));
}

bool XmlReader::OpenMemory(std::string_view document) {
    impl_->Close();
    impl_->document.assign(document);
    return impl_->Adopt(xmlReaderForMemory(impl_->document.data(), static_cast<int>(impl_->document.size()),
                                           nullptr, nullptr, kOptions));
}

XmlReader::ReadResult XmlReader::Read(NodeType* type) {
    if (type != nullptr) *type = NodeType::kNone;
    if (impl_->reader == nullptr) return ReadResult::kError;
    const int result = xmlTextReaderRead(impl_->reader);
    if (result == 0) return ReadResult::kEndOfDocument;
    if (result < 0) return ReadResult::kError;
    NodeType kind = NodeType::kOther;
    switch (xmlTextReaderNodeType(impl_->reader)) {
        case XML_READER_TYPE_ELEMENT: kind = NodeType::kElement; break;
        case XML_READER_TYPE_END_ELEMENT: kind = NodeType::kEndElement; break;
        case XML_READER_TYPE_TEXT: kind = NodeType::kText; break;
        case XML_READER_TYPE_CDATA: kind = NodeType::kCData; break;
        case XML_READER_TYPE_WHITESPACE:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE: kind = NodeType::kWhitespace; break;
        default: break;
    }
    if (type != nullptr) *type = kind;
    return ReadResult::kNode;
}

std::string XmlReader::LocalName() const {
    if (impl_->reader == nullptr) return std::string();
    const int kind = xmlTextReaderNodeType(impl_->reader);
    if (kind != XML_READER_TYPE_ELEMENT && kind != XML_READER_TYPE_END_ELEMENT) return std::string();
    return Text(xmlTextReaderLocalName(impl_->reader));
}

std::string XmlReader::Value() const {
    if (impl_->reader == nullptr || xmlTextReaderHasValue(impl_->reader) != 1) return std::string();
    return Text(xmlTextReaderValue(impl_->reader));
}

bool XmlReader::IsEmptyElement() const {
    return impl_->reader != nullptr && xmlTextReaderIsEmptyElement(impl_->reader) == 1;
}

}  // namespace platform
