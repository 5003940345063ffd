#include "platform/xml/xml_reader.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

namespace platform {

namespace {

// libxml2's own text reader parses ahead in chunks and, at an error, drops the nodes it had
// parsed but not yet handed out. Here the parser's events are taken one by one as it meets them
// and stop at the first error, so that a reader gets exactly the nodes that came before it.

// No network; no DTD is loaded and, without entity handlers, no entity is ever expanded.
constexpr int kOptions = XML_PARSE_NONET;
constexpr size_t kChunkBytes = 64 * 1024;

struct Node {
    XmlReader::NodeType type = XmlReader::NodeType::kNone;
    std::string name;
    std::string value;
    bool empty = false;
};

bool IsBlank(std::string_view text) {
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    }
    return true;
}

std::string Text(const xmlChar* text) { return text != nullptr ? reinterpret_cast<const char*>(text) : ""; }

}  // namespace

struct XmlReader::Impl {
    xmlParserCtxtPtr context = nullptr;
    // The input: an in-memory document, or a file read piece by piece.
    std::string document;
    size_t fed = 0;
    FILE* file = nullptr;

    std::deque<Node> ready;  // parsed, not yet handed out
    Node current;
    // Character data is handed out whole: it may come in several callbacks.
    Node text;
    std::vector<bool> open_empty;  // per open element: written as <name/>
    bool root_closed = false;
    bool saw_content = false;  // a byte other than a blank was fed
    bool ending = false;       // the parser is told that the input has ended
    bool input_done = false;
    bool failed = false;
    bool ended_early = false;
    bool opened = false;

    ~Impl() { Close(); }

    void Close() {
        if (context != nullptr) xmlFreeParserCtxt(context);
        context = nullptr;
        if (file != nullptr) std::fclose(file);
        file = nullptr;
        document.clear();
        fed = 0;
        ready.clear();
        current = Node{};
        text = Node{};
        open_empty.clear();
        root_closed = false;
        saw_content = false;
        ending = false;
        input_done = false;
        failed = false;
        ended_early = false;
        opened = false;
    }

    void FlushText() {
        if (text.type == NodeType::kNone) return;
        if (text.type == NodeType::kText && IsBlank(text.value)) text.type = NodeType::kWhitespace;
        ready.push_back(std::move(text));
        text = Node{};
    }
    void AddText(NodeType type, const xmlChar* bytes, int length) {
        if (failed) return;
        if (text.type != type) FlushText();
        text.type = type;
        text.value.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    }
    void Add(Node node) {
        if (failed) return;
        FlushText();
        ready.push_back(std::move(node));
    }

    // SAX callbacks; `user` is the Impl.
    static Impl* Of(void* user) { return static_cast<Impl*>(user); }
    static void StartElement(void* user, const xmlChar* local_name, const xmlChar*, const xmlChar*, int, const xmlChar**,
                             int, int, const xmlChar**) {
        Impl* self = Of(user);
        // The parser stands at the end of the start tag: "/>" makes an element without end tag.
        const xmlParserInputPtr input = self->context != nullptr ? self->context->input : nullptr;
        const bool empty = input != nullptr && input->cur != nullptr && input->cur + 1 < input->end &&
                           input->cur[0] == '/' && input->cur[1] == '>';
        self->open_empty.push_back(empty);
        self->Add(Node{NodeType::kElement, Text(local_name), "", empty});
    }
    static void EndElement(void* user, const xmlChar* local_name, const xmlChar*, const xmlChar*) {
        Impl* self = Of(user);
        const bool empty = !self->open_empty.empty() && self->open_empty.back();
        if (!self->open_empty.empty()) self->open_empty.pop_back();
        if (self->open_empty.empty()) self->root_closed = true;
        if (!empty) self->Add(Node{NodeType::kEndElement, Text(local_name), "", false});
    }
    static void Characters(void* user, const xmlChar* bytes, int length) { Of(user)->AddText(NodeType::kText, bytes, length); }
    static void CData(void* user, const xmlChar* bytes, int length) { Of(user)->AddText(NodeType::kCData, bytes, length); }
    static void OtherNode(void* user) { Of(user)->Add(Node{NodeType::kOther, "", "", false}); }
    static void Comment(void* user, const xmlChar* value) { Of(user)->Add(Node{NodeType::kOther, "", Text(value), false}); }
    static void Instruction(void* user, const xmlChar*, const xmlChar*) { OtherNode(user); }
    static void Reference(void* user, const xmlChar*) { OtherNode(user); }
    static void Doctype(void* user, const xmlChar*, const xmlChar*, const xmlChar*) { OtherNode(user); }
    static void Error(void* user, xmlErrorPtr error) {
        Impl* self = Of(user);
        if (error == nullptr || error->level < XML_ERR_ERROR || self->failed) return;
        self->FlushText();  // what was read before the error stays
        self->failed = true;
        // Every piece is parsed as one that more may follow, so an error met only once the input
        // ends is a construct left unfinished: the document was cut, not wrong.
        self->ended_early = self->ending && !self->root_closed && self->saw_content;
    }

    bool Open() {
        xmlSAXHandler sax{};
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = &StartElement;
        sax.endElementNs = &EndElement;
        sax.characters = &Characters;
        sax.ignorableWhitespace = &Characters;
        sax.cdataBlock = &CData;
        sax.comment = &Comment;
        sax.processingInstruction = &Instruction;
        sax.reference = &Reference;
        sax.internalSubset = &Doctype;
        sax.serror = &Error;
        context = xmlCreatePushParserCtxt(&sax, this, nullptr, 0, nullptr);
        if (context == nullptr) return false;
        xmlCtxtUseOptions(context, kOptions);
        opened = true;
        return true;
    }

    // Hands the parser the next piece of the input; once there is none, tells it that the input
    // has ended.
    void Feed() {
        char piece[kChunkBytes];
        const char* bytes = piece;
        size_t length = 0;
        if (file != nullptr) {
            length = std::fread(piece, 1, sizeof(piece), file);
        } else {
            bytes = document.data() + fed;
            length = std::min(kChunkBytes, document.size() - fed);
            fed += length;
        }
        if (length == 0) {
            ending = true;
            xmlParseChunk(context, nullptr, 0, 1);
            input_done = true;
            if (!failed) FlushText();
            return;
        }
        if (!saw_content) saw_content = !IsBlank(std::string_view(bytes, length));
        xmlParseChunk(context, bytes, static_cast<int>(length), 0);
    }
};

XmlReader::XmlReader() : impl_(std::make_unique<Impl>()) {}
XmlReader::~XmlReader() = default;

bool XmlReader::OpenFile(const std::string& utf8Path) {
    impl_->Close();
    impl_->file = std::fopen(utf8Path.c_str(), "rb");
    if (impl_->file == nullptr) return false;
    if (impl_->Open()) return true;
    impl_->Close();
    return false;
}

bool XmlReader::OpenMemory(std::string_view document) {
    impl_->Close();
    impl_->document.assign(document);
    if (impl_->Open()) return true;
    impl_->Close();
    return false;
}

XmlReader::ReadResult XmlReader::Read(NodeType* type) {
    if (type != nullptr) *type = NodeType::kNone;
    Impl& impl = *impl_;
    impl.current = Node{};
    if (!impl.opened) return ReadResult::kError;
    while (impl.ready.empty() && !impl.input_done && !impl.failed) impl.Feed();
    if (impl.ready.empty()) return impl.failed ? ReadResult::kError : ReadResult::kEndOfDocument;
    impl.current = std::move(impl.ready.front());
    impl.ready.pop_front();
    if (type != nullptr) *type = impl.current.type;
    return ReadResult::kNode;
}

std::string XmlReader::LocalName() const {
    const Node& node = impl_->current;
    return node.type == NodeType::kElement || node.type == NodeType::kEndElement ? node.name : std::string();
}

std::string XmlReader::Value() const { return impl_->current.value; }

bool XmlReader::EndedEarly() const { return impl_->ended_early; }

bool XmlReader::IsEmptyElement() const { return impl_->current.type == NodeType::kElement && impl_->current.empty; }

}  // namespace platform
