/*
 * Checks how the protocol objects of three camera generations turn the text of a file list into
 * FileInfo_t records, with no network involved. A test hands a document to parseXML, which appends
 * to the caller's vector and returns a FileListResult, then compares the code and the records. A
 * document that is cut, malformed, too long or no list must leave the vector as it was, so several
 * tests start from a vector that already holds one record. The last test calls makePath directly,
 * which derives a companion path by changing the extension.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "app/camera/http_protocol_mk1.h"
#include "app/camera/http_protocol_mk2.h"
#include "app/camera/http_protocol_mk3.h"
#include "tests/app/camera/files/fake_camera_http.h"
#include "tools/camera_sim/file_list_documents.h"

using reviewfileinfo::FileInfo_t;

namespace {

// Packed from the top: years since 1980 (44 gives 2024), month, day, hour, minute, and in the
// lowest five bits the seconds halved, so 15 stands for 30 and an odd second cannot be expressed.
constexpr uint32_t kTimeCode = (44u << 25) | (5u << 21) | (17u << 16) | (13u << 11) | (45u << 5) | 15u;  // 2024-05-17 13:45:30

// EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value. A failed
// parse therefore does not stop the test, and the callers check the size before they index the
// result.
std::vector<FileInfo_t> Parse(CHttpProtocolBase& protocol, const std::string& document) {
    std::vector<FileInfo_t> files;
    EXPECT_EQ(protocol.parseXML(document.c_str(), files), FileListResult::kRead);
    return files;
}

std::string OneFile(const std::string& properties) { return "<LIST><FILE>" + properties + "</FILE></LIST>"; }

}  // namespace

TEST(CameraFileList, FirstGenerationRecordWithDerivedPaths) {
    fake_camera::LogCapture log;
    CHttpProtocolMk1 protocol("172.16.0.254", std::string("key"));
    const std::string document =
        "<?xml version=\"1.0\"?>\n<ROOT>\n <listcount>2</listcount>\n"
        " <FILE>\n  <FPATH>/DCIM/100ABCDE/X0001.MP4</FPATH>\n  <Size>123456</Size>\n"
        "  <TIMECODE>" + std::to_string(kTimeCode) + "</TIMECODE>\n  <DcfIndex>7</DcfIndex>\n"
        "  <DURATION>9876543210</DURATION>\n  <VIEWMODE>2</VIEWMODE>\n  <IMGTYPE>3</IMGTYPE>\n"
        "  <ISTIMELAPSE>5</ISTIMELAPSE>\n  <ATTR>0</ATTR>\n  <HASAUDIO>1</HASAUDIO>\n"
        "  <WIDTH>3840</WIDTH>\n  <HEIGHT>1920</HEIGHT>\n  <NAME>ignored</NAME>\n </FILE>\n"
        " <FILE><FPATH><![CDATA[/MISC/Y0002.JPG]]></FPATH></FILE>\n</ROOT>";
    const std::vector<FileInfo_t> files = Parse(protocol, document);
    ASSERT_EQ(files.size(), 2u);
    const FileInfo_t& movie = files[0];
    EXPECT_EQ(movie.index, 0);
    EXPECT_EQ(movie.path, "/DCIM/100ABCDE/X0001.MP4");
    EXPECT_EQ(movie.name, movie.path);  // NAME belongs to the second generation only
    // Neither path is in the document. The thumbnail path swaps the extension for THM; the
    // screennail path swaps it for SCN and also puts /SCN in place of the leading /DCIM.
    EXPECT_EQ(movie.thmPath, "/DCIM/100ABCDE/X0001.THM");
    EXPECT_EQ(movie.scnPath, "/SCN/100ABCDE/X0001.SCN");
    EXPECT_EQ(movie.size, 123456);
    EXPECT_EQ(movie.dcfIndex, 7);
    EXPECT_EQ(movie.duration, 9876543210LL);
    EXPECT_EQ(movie.viewMode, 2);
    EXPECT_EQ(movie.imgType, 1);
    EXPECT_EQ(movie.isTimeLapse, 1);
    EXPECT_EQ(movie.attr, 0);
    EXPECT_EQ(movie.hasAudio, 1);
    EXPECT_EQ(movie.width, 3840);
    EXPECT_EQ(movie.height, 1920);
    EXPECT_EQ(std::vector<int>({movie.year, movie.month, movie.day, movie.hour, movie.minute, movie.second}),
              std::vector<int>({2024, 5, 17, 13, 45, 30}));
    // The second record: CDATA path, screennail path outside /DCIM gets /SCN in front.
    EXPECT_EQ(files[1].index, 1);
    EXPECT_EQ(files[1].path, "/MISC/Y0002.JPG");
    EXPECT_EQ(files[1].scnPath, "/SCN/MISC/Y0002.SCN");
    // A code that was not sent stays -1, so that it differs from a sent 0 such as the first
    // record's ATTR, while a missing date leaves the year 0.
    EXPECT_EQ(files[1].viewMode, -1);
    EXPECT_EQ(files[1].imgType, -1);
    EXPECT_EQ(files[1].year, 0);
    EXPECT_EQ(log.Count("ListCount:2\n"), 1u);
}

// A TIMECODE of 0 counts as no date: unpacked by the usual rule it would give the year 1980, but
// year, month and day stay 0.
TEST(CameraFileList, ThirdGenerationKeepsScreennailBesideTheFile) {
    CHttpProtocolMk3 protocol("192.168.0.10");
    const auto files = Parse(protocol, OneFile("<FPATH>/DCIM/100ABCDE/X0001.MP4</FPATH><TIMECODE>0</TIMECODE>"));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].scnPath, "/DCIM/100ABCDE/X0001.SCN");
    EXPECT_EQ(files[0].thmPath, "/DCIM/100ABCDE/X0001.THM");
    EXPECT_EQ(std::vector<int>({files[0].year, files[0].month, files[0].day, files[0].second}), std::vector<int>({0, 0, 0, 0}));
}

// The thmpath element is the source of both the thumbnail and the screennail path here. Where the
// list lacks it, as for B.JPG, both stay null and are not derived from FPATH as in the other two
// generations.
TEST(CameraFileList, SecondGenerationTakesNameAndThumbnailFromTheList) {
    CHttpProtocolMk2 protocol("172.16.0.254");
    const auto files = Parse(protocol,
                             "<L><FILE><FPATH>/DCIM/A.MP4</FPATH><NAME>A.MP4</NAME><thmpath>/THM/A.JPG</thmpath></FILE>"
                             "<FILE><FPATH>/DCIM/B.JPG</FPATH><NAME>B.JPG</NAME></FILE></L>");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "A.MP4");
    EXPECT_EQ(files[0].path, "/DCIM/A.MP4");
    EXPECT_EQ(files[0].thmPath, "/THM/A.JPG");
    EXPECT_EQ(files[0].scnPath, "/THM/A.JPG");
    EXPECT_FALSE(files[1].thmPath.has_value());
    EXPECT_FALSE(files[1].scnPath.has_value());
}

TEST(CameraFileList, CodesAndDecimals) {
    struct Case {
        const char* properties;
        int imgType, viewMode, size;
        int64_t duration;
    };
    // IMGTYPE 1, 2 and 3 map to 0, 2 and 1, and other text to 3; VIEWMODE keeps 1 and 3 but turns
    // 4 and -1 into 0. Numbers skip leading blanks, take a sign and stop at the first character
    // that is no digit, so "  -42kB" gives -42. A value beyond the type's range is held at its
    // limit: a SIZE of 99999999999 becomes INT32_MAX.
    const Case cases[] = {
        {"<IMGTYPE>1</IMGTYPE><VIEWMODE>1</VIEWMODE>", 0, 1, 0, 0},
        {"<IMGTYPE>2</IMGTYPE><VIEWMODE>3</VIEWMODE>", 2, 3, 0, 0},
        {"<IMGTYPE>3</IMGTYPE><VIEWMODE>4</VIEWMODE>", 1, 0, 0, 0},
        {"<IMGTYPE>0</IMGTYPE><VIEWMODE>0</VIEWMODE>", 3, 0, 0, 0},
        {"<IMGTYPE>4</IMGTYPE><VIEWMODE>-1</VIEWMODE>", 3, 0, 0, 0},
        {"<IMGTYPE>x</IMGTYPE>", 3, -1, 0, 0},
        {"<SIZE>  -42kB</SIZE>", -1, -1, -42, 0},
        {"<SIZE>+17</SIZE>", -1, -1, 17, 0},
        {"<SIZE>99999999999</SIZE><DURATION>99999999999999999999999</DURATION>", -1, -1, INT32_MAX, INT64_MAX},
        {"<SIZE>-99999999999</SIZE><DURATION>-5</DURATION>", -1, -1, INT32_MIN, -5},
    };
    CHttpProtocolMk3 protocol("192.168.0.10");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        const auto files = Parse(protocol, OneFile(std::string("<FPATH>/a.jpg</FPATH>") + c.properties));
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].imgType, c.imgType);
        EXPECT_EQ(files[0].viewMode, c.viewMode);
        EXPECT_EQ(files[0].size, c.size);
        EXPECT_EQ(files[0].duration, c.duration);
    }
}

TEST(CameraFileList, DocumentsWithoutUsableFiles) {
    CHttpProtocolMk1 protocol("172.16.0.254", std::nullopt);
    // Properties outside a FILE are ignored; a FILE without FPATH keeps its paths null.
    const auto files = Parse(protocol, "<L><SIZE>5</SIZE><FILE><SIZE>9</SIZE></FILE><DCFINDEX>3</DCFINDEX></L>");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].size, 9);
    EXPECT_EQ(files[0].dcfIndex, -1);
    EXPECT_FALSE(files[0].path || files[0].name || files[0].scnPath || files[0].thmPath);
}

// A camera with no files sends a list of none; anything else without the list's elements (an
// empty body, a web page, another document, text) is no file list, well formed or not.
TEST(CameraFileList, ListsOfNoFilesAndDocumentsThatAreNoList) {
    // The ROOT document passes as a list through its listcount element. The web page with an
    // unclosed br gets kNotAList rather than kMalformed: whether the text is a list at all is
    // decided first.
    const struct {
        const char* document;
        FileListResult result;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LIST><LISTCOUNT>0</LISTCOUNT>\n</LIST>\n", FileListResult::kRead},
        {"<List></List>", FileListResult::kRead},
        {"<LIST/>", FileListResult::kRead},
        {"<ROOT><listcount>0</listcount></ROOT>", FileListResult::kRead},
        {"", FileListResult::kNotAList},
        {" \r\n\t", FileListResult::kNotAList},
        {"Not Found", FileListResult::kNotAList},
        {"{\"files\": []}", FileListResult::kNotAList},
        {"<html><head><title>404</title></head><body><p>No file</p></body></html>", FileListResult::kNotAList},
        {"<!DOCTYPE html><html><head><meta charset=utf-8></head><body><br></body></html>", FileListResult::kNotAList},
        {"<?xml version=\"1.0\"?><RESULT><ERROR>busy</ERROR></RESULT>", FileListResult::kNotAList},
        {"<RESULT><LIST/></RESULT>", FileListResult::kNotAList},  // LIST counts only as the root
    };
    CHttpProtocolMk3 protocol("192.168.0.10");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        // The record already there must survive both outcomes. A list of no files also adds
        // nothing, so the size alone cannot tell kRead from kNotAList.
        std::vector<FileInfo_t> files(1);
        EXPECT_EQ(protocol.parseXML(c.document, files), c.result);
        EXPECT_EQ(files.size(), 1u);
    }
}

// A list that breaks off lists nothing, wherever it breaks: inside the declaration, a comment, a
// start or end tag, an attribute, an entity, a CDATA section, a processing instruction, a UTF-8
// sequence, the text of a record, between records, in the root's end tag. Once the root has
// closed, the list is whole.
TEST(CameraFileList, ListCutAnywhereBeforeItsRootClosesListsNothing) {
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- files on the card -->\n"
        "<LIST kind=\"all\"><LISTCOUNT>2</LISTCOUNT>\n"
        "<FILE><FPATH>/DCIM/100ORVKA/R0010.JPG</FPATH><SIZE>123</SIZE><ATTR/></FILE>\n"
        "<FILE id='2'><FPATH><![CDATA[/DCIM/100ORVKA/S0011 \xC3\xA9.JPG]]></FPATH><NAME>S &amp; \xC3\xA9</NAME>"
        "<?camera x?><DCFINDEX>11</DCFINDEX></FILE>\n</LIST>\n";
    // One past the root's end tag, which is 7 characters long. The line break behind it is not
    // needed, so a cut right there already reads as a whole list.
    const size_t whole = document.rfind("</LIST>") + 7;
    CHttpProtocolMk2 protocol("172.16.0.254");
    // Starts at 1, since an empty text is no list at all and gets kNotAList instead of
    // kEndedEarly.
    for (size_t cut = 1; cut <= document.size(); ++cut) {
        SCOPED_TRACE("cut after \"" + document.substr(cut > 24 ? cut - 24 : 0, std::min<size_t>(cut, 24)) + "\"");
        std::vector<FileInfo_t> files(1);  // the array is appended to
        const FileListResult result = protocol.parseXML(document.substr(0, cut).c_str(), files);
        if (cut < whole) {
            ASSERT_EQ(result, FileListResult::kEndedEarly);
            ASSERT_EQ(files.size(), 1u);
        } else {
            ASSERT_EQ(result, FileListResult::kRead);
            ASSERT_EQ(files.size(), 3u);
            EXPECT_EQ(files[2].path, "/DCIM/100ORVKA/S0011 \xC3\xA9.JPG");
            EXPECT_EQ(files[2].name, "S & \xC3\xA9");
            EXPECT_EQ(files[2].dcfIndex, 11);
        }
    }

    // A long list, read in several pieces, cut in its last record: none of its records stays.
    const std::string long_list = camera_sim::FileListDocument(3000);
    // The 9 covers the 7 characters of the tag and two of the path, so the text ends inside the
    // last path while the records before it are complete.
    const std::string cut = long_list.substr(0, long_list.rfind("<FPATH>") + 9);
    std::vector<FileInfo_t> files;
    EXPECT_EQ(protocol.parseXML(cut.c_str(), files), FileListResult::kEndedEarly);
    EXPECT_TRUE(files.empty());
}

// A whole list that is not well formed lists nothing, wherever its fault falls: in its first
// record or its second, far into a long list, inside a record, after its root. Its records before
// the fault would pass for all the camera holds.
TEST(CameraFileList, MalformedListListsNothing) {
    std::vector<std::pair<std::string, std::string>> cases;
    // The counts place the fault at the first record, after a few and at the far end of a long
    // text, to catch a parser that hands out records as it goes.
    for (const size_t complete : {size_t{0}, size_t{1}, size_t{6}, size_t{10}, size_t{200}, size_t{3000}})
        cases.emplace_back(std::to_string(complete) + " records, then an end tag that closes nothing",
                           camera_sim::ListBrokenAfter(complete));
    const std::string ten = camera_sim::FileListDocument(10);
    cases.emplace_back("an end tag that closes nothing inside the eleventh record",
                       ten.substr(0, ten.rfind("</LIST>")) + "<FILE><FPATH>/DCIM/X.MP4</FPATH><SIZE>77</SIZE><DCFINDEX>5</BAD>");
    const std::string list = camera_sim::FileListDocument(2);
    std::string open_in_second = list;
    // Both erase calls remove 7 characters, the length of either end tag; the next end tag then
    // meets an open element of another name.
    open_in_second.erase(open_in_second.rfind("</SIZE>"), 7);
    cases.emplace_back("the second record leaves SIZE open", open_in_second);
    std::string file_in_second = list;
    file_in_second.erase(file_in_second.rfind("</FILE>"), 7);
    cases.emplace_back("the second record leaves FILE open", file_in_second);
    // XML allows one root and no text after it, so a complete list is still refused when more
    // follows.
    cases.emplace_back("a second root after the list", list + "<LIST></LIST>");
    cases.emplace_back("text after the list", list + "OK");

    CHttpProtocolMk3 protocol("192.168.0.10");
    for (const auto& [what, document] : cases) {
        SCOPED_TRACE(what);
        std::vector<FileInfo_t> files(1);  // the array is appended to
        EXPECT_EQ(protocol.parseXML(document.c_str(), files), FileListResult::kMalformed);
        EXPECT_EQ(files.size(), 1u);
    }

    std::vector<FileInfo_t> files(1);
    EXPECT_EQ(protocol.parseXML(nullptr, files), FileListResult::kCannotOpen);
    EXPECT_EQ(files.size(), 1u);
}

TEST(CameraFileList, ListWithTooManyFilesIsRefusedWhole) {
    CHttpProtocolMk2 protocol("172.16.0.254");
    // Left without its end tag so that the same text can be closed at exactly kMaxFileRecords
    // records, which is still accepted, or after one more.
    std::string document = "<L>";
    for (size_t k = 0; k < CHttpProtocolBase::kMaxFileRecords; ++k) document += "<FILE/>";
    std::vector<FileInfo_t> files;
    ASSERT_EQ(protocol.parseXML((document + "</L>").c_str(), files), FileListResult::kRead);
    EXPECT_EQ(files.size(), CHttpProtocolBase::kMaxFileRecords);
    // A size of 2 tells the outcomes apart: a cleared vector would have 0, and a partly filled one
    // more than 2.
    files.resize(2);
    EXPECT_EQ(protocol.parseXML((document + "<FILE/></L>").c_str(), files), FileListResult::kTooManyFiles);
    EXPECT_EQ(files.size(), 2u);  // unchanged
}

// An element without content still takes an index, so the record after it is numbered 1 and does
// not overwrite the empty one.
TEST(CameraFileList, EmptyFileElementsGetTheirOwnRecords) {
    CHttpProtocolMk3 protocol("192.168.0.10");
    const auto files = Parse(protocol, "<L><FILE/><FILE><FPATH>/b.jpg</FPATH></FILE></L>");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_FALSE(files[0].path.has_value());
    EXPECT_EQ(files[1].path, "/b.jpg");
    EXPECT_EQ(files[1].index, 1);
}

TEST(CameraFileList, MakePath) {
    CHttpProtocolMk3 plain("192.168.0.10");
    CHttpProtocolMk1 first("172.16.0.254", std::nullopt);
    struct Case {
        CHttpProtocolBase* protocol;
        std::optional<std::string> path;
        const char* extension;
        std::optional<std::string> expected;
    };
    // For SCN the first generation swaps a leading /DCIM, in either letter case, for /SCN. It
    // compares the bare prefix, so /DCIMX becomes /SCNX; another folder gets /SCN put in front.
    // THM leaves the folder alone. A null extension returns the path unchanged, and a null path
    // stays null.
    const Case cases[] = {
        {&plain, "/DCIM/A.MP4", "THM", "/DCIM/A.THM"},
        {&plain, "/DCIM/NODOT", "THM", "/DCIM/NODOT.THM"},
        {&plain, "/D.X/NODOT", "SCN", "/D.SCN"},  // the last dot of the whole path
        {&plain, "/DCIM/A.MP4", nullptr, "/DCIM/A.MP4"},
        {&plain, std::nullopt, "THM", std::nullopt},
        {&first, "/dcim/100/A.MP4", "SCN", "/SCN/100/A.SCN"},
        {&first, "/DCIMX/A.MP4", "SCN", "/SCNX/A.SCN"},
        {&first, "/OTHER/A", "SCN", "/SCN/OTHER/A.SCN"},
        {&first, "/DCIM/A.MP4", "THM", "/DCIM/A.THM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.value_or("(null)") + " " + (c.extension ? c.extension : "(null)"));
        EXPECT_EQ(c.protocol->makePath(c.path, c.extension), c.expected);
    }
}
