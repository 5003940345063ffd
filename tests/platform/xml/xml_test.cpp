/*
 * Runs the XML writer and the pull reader against each other and against hand-written documents.
 * Most reading goes through ReadAll, which loops while Read returns kNode; the tests then check
 * both the collected nodes and the result that ended the loop, since a broken document can hand
 * out good nodes first. Input comes from memory or from a file in the XmlFiles fixture's temporary
 * folder. The writer tests rest on Close being the step that puts the file in place.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/xml/xml_reader.h"
#include "platform/xml/xml_writer.h"

using platform::XmlReader;
using platform::XmlWriter;
using Node = XmlReader::NodeType;

namespace {

struct Seen {
    Node type;
    std::string name;
    std::string value;
};

// Every node up to the end, and how reading ended.
std::vector<Seen> ReadAll(XmlReader& reader, XmlReader::ReadResult* end) {
    std::vector<Seen> nodes;
    Node type;
    XmlReader::ReadResult result;
    while ((result = reader.Read(&type)) == XmlReader::ReadResult::kNode) {
        // Dropping whitespace nodes keeps the counts and indexes in the tests free of line ends
        // and indentation, as in the indented document read back below.
        if (type == Node::kWhitespace) continue;
        nodes.push_back({type, reader.LocalName(), reader.Value()});
    }
    *end = result;
    return nodes;
}

class XmlFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp needs the six X's at the end and overwrites them in place, so the path has to be
        // a writable string that is read again afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "orvika-xml-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder_;
};

}  // namespace

TEST_F(XmlFiles, WrittenDocumentReadsBackWithEscapesCDataAndNonAscii) {
    const std::string path = folder_ + "/doc.xml";
    const std::string text = "a & b < c \"d\" é 写真";
    // The "]]>" in the middle would close a CDATA section early if it were written as it stands.
    const std::string cdata = "/home/ユーザー/p&q <x>.jpg ]]> tail";
    XmlWriter writer;
    ASSERT_TRUE(writer.Open(path));
    writer.SetIndent(true);
    ASSERT_TRUE(writer.WriteStartDocument());
    ASSERT_TRUE(writer.WriteStartElement("ROOT"));
    ASSERT_TRUE(writer.WriteElementString("T", text));
    ASSERT_TRUE(writer.WriteStartElement("C"));
    ASSERT_TRUE(writer.WriteCData(cdata));
    ASSERT_TRUE(writer.WriteFullEndElement());
    ASSERT_TRUE(writer.WriteStartElement("E"));
    // E has no content, so it shows that a full end writes a separate end tag instead of the short
    // empty form.
    ASSERT_TRUE(writer.WriteFullEndElement());
    // ROOT is still open at this point. The end tag checked as the last node shows that this call
    // closes it.
    ASSERT_TRUE(writer.WriteEndDocument());
    // Nothing reaches the file before Close.
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_TRUE(writer.Close());

    std::stringstream raw;
    raw << std::ifstream(path).rdbuf();
    EXPECT_EQ(raw.str().rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    EXPECT_NE(raw.str().find("<E></E>"), std::string::npos);      // full end tag
    EXPECT_NE(raw.str().find("\n  <T>"), std::string::npos);      // indented
    EXPECT_NE(raw.str().find("a &amp; b &lt; c"), std::string::npos);

    XmlReader reader;
    ASSERT_TRUE(reader.OpenFile(path));
    XmlReader::ReadResult end;
    const std::vector<Seen> nodes = ReadAll(reader, &end);
    EXPECT_EQ(end, XmlReader::ReadResult::kEndOfDocument);
    std::string cdataBack;
    std::string textBack;
    // Pieces are joined, so the number of nodes a value comes in does not matter. Indentation
    // reported as text would show up as a mismatch in textBack.
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].type == Node::kCData) cdataBack += nodes[i].value;
        if (nodes[i].type == Node::kText) textBack += nodes[i].value;
    }
    EXPECT_EQ(textBack, text);
    EXPECT_EQ(cdataBack, cdata);  // "]]>" survives, split over two sections
    ASSERT_GE(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].type, Node::kElement);
    EXPECT_EQ(nodes[0].name, "ROOT");
    EXPECT_EQ(nodes.back().type, Node::kEndElement);
    EXPECT_EQ(nodes.back().name, "ROOT");
}

TEST_F(XmlFiles, FailedOrUnclosedWriteLeavesThePreviousFile) {
    const std::string path = folder_ + "/keep.xml";
    std::ofstream(path) << "old";
    {
        XmlWriter writer;
        ASSERT_TRUE(writer.Open(path));
        ASSERT_TRUE(writer.WriteStartDocument());
        ASSERT_TRUE(writer.WriteStartElement("A"));
    }  // dropped without Close
    std::stringstream raw;
    raw << std::ifstream(path).rdbuf();
    EXPECT_EQ(raw.str(), "old");

    XmlWriter writer;
    // Open accepts a path whose folder does not exist; the failure comes out only in Close, so a
    // caller has to check that result.
    ASSERT_TRUE(writer.Open(folder_ + "/no/such/folder/x.xml"));
    ASSERT_TRUE(writer.WriteStartDocument());
    EXPECT_FALSE(writer.Close());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);  // no temporary left
}

TEST(XmlReader, HostileAndBrokenDocumentsEndInErrorsNotCrashes) {
    struct Case {
        const char* name;
        std::string document;
    };
    // Ten bytes in a grow tenfold with each entity: b is 100, c 1,000 and d 10,000, so the eight
    // references in r would expand to 80,000 bytes, far over the limit of 1000 checked below.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><r>&d;&d;&d;&d;&d;&d;&d;&d;</r>";
    const Case cases[] = {
        {"unclosed", "<a><b>text</a>"},
        {"truncated", "<a><b>te"},
        {"not xml", "\x01\x02 garbage"},
        {"empty", ""},
        {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>"},
        {"entity expansion", laughs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmlReader reader;
        ASSERT_TRUE(reader.OpenMemory(c.document));
        XmlReader::ReadResult end;
        const std::vector<Seen> nodes = ReadAll(reader, &end);
        size_t textBytes = 0;
        for (const Seen& node : nodes) textBytes += node.value.size();
        // Entities are never expanded: no file content and no blown-up text.
        EXPECT_LT(textBytes, 1000u);
        for (const Seen& node : nodes) EXPECT_EQ(node.value.find("root:"), std::string::npos);
        // The two entity documents are well formed, so a reader may reach their end without
        // expanding anything; how they end is left open. The other four must fail.
        if (std::string(c.name) != "external entity" && std::string(c.name) != "entity expansion") {
            EXPECT_EQ(end, XmlReader::ReadResult::kError);
        }
    }
    XmlReader closed;
    Node type;
    EXPECT_EQ(closed.Read(&type), XmlReader::ReadResult::kError);
    // Either step may refuse the missing file: OpenFile itself, or the first Read after it. Only
    // getting a node would fail the test.
    EXPECT_FALSE(closed.OpenFile("/no/such/file.xml") && closed.Read(&type) == XmlReader::ReadResult::kNode);
}

TEST(XmlReader, EmptyElementHasNoEndTag) {
    XmlReader reader;
    ASSERT_TRUE(reader.OpenMemory("<a><b/><c></c></a>"));
    XmlReader::ReadResult end;
    Node type;
    std::vector<std::pair<Node, std::string>> seen;
    std::vector<bool> empty;
    // Read by hand because IsEmptyElement belongs to the current node and Seen does not record it.
    // The b element gives one node with the flag set, while c, just as empty but written with two
    // tags, gives a start and an end node without it.
    while ((end = reader.Read(&type)) == XmlReader::ReadResult::kNode) {
        seen.push_back({type, reader.LocalName()});
        empty.push_back(reader.IsEmptyElement());
    }
    EXPECT_EQ(end, XmlReader::ReadResult::kEndOfDocument);
    const std::vector<std::pair<Node, std::string>> expected = {
        {Node::kElement, "a"}, {Node::kElement, "b"}, {Node::kElement, "c"}, {Node::kEndElement, "c"},
        {Node::kEndElement, "a"}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(empty, (std::vector<bool>{false, true, false, false, false}));
}

// The nodes before an error are all handed out, however far ahead the parser has read, and none
// after it: libxml2's own text reader dropped those parsed in the same piece as the error.
TEST(XmlReader, NodesBeforeAnErrorAreKeptExactly) {
    // 5000 items put about 54 KB before the error, 0 items only the root's start tag, so the error
    // falls at very different depths.
    for (const size_t items : {size_t{0}, size_t{1}, size_t{10}, size_t{5000}}) {
        SCOPED_TRACE(items);
        std::string document = "<list>";
        for (size_t k = 0; k < items; ++k) document += "<i>" + std::to_string(k) + "</i>";
        document += "</wrong><i>after</i></list>";
        XmlReader reader;
        ASSERT_TRUE(reader.OpenMemory(document));
        XmlReader::ReadResult end;
        const std::vector<Seen> nodes = ReadAll(reader, &end);
        EXPECT_EQ(end, XmlReader::ReadResult::kError);
        // One node for the list start tag and three for each item (start, text, end): 10 items
        // give 31. Item k begins at index 1 + 3 * k, so item 2 fills 7, 8 and 9. Any node from
        // after the wrong tag would break the count.
        ASSERT_EQ(nodes.size(), 1 + 3 * items);
        for (size_t k = 0; k < items; ++k) {
            EXPECT_EQ(nodes[1 + 3 * k].name, "i");
            EXPECT_EQ(nodes[2 + 3 * k].value, std::to_string(k));
            EXPECT_EQ(nodes[3 + 3 * k].type, Node::kEndElement);
        }
    }
}

TEST(XmlReader, TextSplitByReferencesAndPiecesComesWhole) {
    std::string long_text(200000, 'x');
    XmlReader reader;
    ASSERT_TRUE(reader.OpenMemory("<a>one &amp; two&#33;<![CDATA[c1]]><![CDATA[c2]]>" + long_text + "</a>"));
    XmlReader::ReadResult end;
    const std::vector<Seen> nodes = ReadAll(reader, &end);
    EXPECT_EQ(end, XmlReader::ReadResult::kEndOfDocument);
    // The five are the start tag, the text with both references resolved, one CDATA node for the
    // two adjacent sections, the long text and the end tag. Neighbouring text and CDATA stay
    // apart.
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(nodes[1].type, Node::kText);
    EXPECT_EQ(nodes[1].value, "one & two!");
    EXPECT_EQ(nodes[2].type, Node::kCData);
    EXPECT_EQ(nodes[2].value, "c1c2");
    EXPECT_EQ(nodes[3].value, long_text);
}

// A document cut off is told from one that is wrong: only an error met when the input ends inside
// the root element (or before it, after something began) is a cut, also when the error is in the
// last of several pieces; an error in an earlier piece or after the root closed is not.
TEST_F(XmlFiles, CutDocumentsAreToldFromWrongOnes) {
    const std::string many_items = [] {
        std::string items;
        for (int k = 0; k < 20000; ++k) items += "<i>" + std::to_string(k) + "</i>";
        return items;
    }();
    // The end result alone cannot tell the broken cases apart, as they all give kError;
    // ended_early does. Blank input counts as wrong, not cut, because nothing had begun.
    const struct {
        const char* name;
        std::string document;
        XmlReader::ReadResult end;
        bool ended_early;
    } cases[] = {
        {"whole", "<a><b>text</b></a>\n", XmlReader::ReadResult::kEndOfDocument, false},
        {"cut in text", "<a><b>te", XmlReader::ReadResult::kError, true},
        {"cut in an attribute", "<a><b c=\"d", XmlReader::ReadResult::kError, true},
        {"cut in the root's end tag", "<a><b/></a", XmlReader::ReadResult::kError, true},
        {"cut before the root", "<?xml version=\"1.0\"?>\n", XmlReader::ReadResult::kError, true},
        {"cut after many pieces", "<a>" + many_items + "<b>te", XmlReader::ReadResult::kError, true},
        {"wrong end tag", "<a><b>text</a>", XmlReader::ReadResult::kError, false},
        {"wrong end tag, then cut", "<a>" + many_items + "</b>" + many_items, XmlReader::ReadResult::kError, false},
        {"junk after the root", "<a></a>x", XmlReader::ReadResult::kError, false},
        {"not xml", "Not Found", XmlReader::ReadResult::kError, false},
        {"empty", "", XmlReader::ReadResult::kError, false},
        {"blank", " \r\n", XmlReader::ReadResult::kError, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_ + "/doc.xml";
        std::ofstream(path, std::ios::binary) << c.document;
        XmlReader from_memory, from_file;
        ASSERT_TRUE(from_memory.OpenMemory(c.document));
        ASSERT_TRUE(from_file.OpenFile(path));
        for (XmlReader* reader : {&from_memory, &from_file}) {
            XmlReader::ReadResult end;
            // The nodes are not looked at, but the reader has to be drained before EndedEarly can
            // describe how it ended.
            ReadAll(*reader, &end);
            EXPECT_EQ(end, c.end);
            EXPECT_EQ(reader->EndedEarly(), c.ended_early);
        }
    }
}
