#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The picture-to-video hand-off file createVid.xml in the user's private runtime folder: UTF-8
// XML, root INFORMATION holding DESTFILE (destination path as text), SRCFILE_NUM (count in
// decimal) and one SRCFILE with a PATH (CDATA) per picture. The main program writes it before
// CREATE_VIDEO_START and removes it once the engine took the job up; the media engine reads it.
// Another user can neither plant nor read it (platform/base/private_file.h).
class CCreateVidBridge {
public:
    // A picture-to-video job. Paths are UTF-8.
    struct Elements_t {
        Elements_t() = default;
        Elements_t(std::optional<std::string> destination, std::vector<std::optional<std::string>> paths);
        virtual ~Elements_t() = default;

        std::optional<std::string> destFile;               // none when the file names no destination
        int32_t srcFileNum = 0;                            // == srcFiles.size()
        std::vector<std::optional<std::string>> srcFiles;  // an entry is empty when no PATH gave it
    };

    // SRCFILE_NUM above this is refused by ReadXML (a hostile count would make a huge list).
    static constexpr int32_t kMaxSrcFiles = 100000;

    // PrivateFilePath("createVid.xml"); empty without a private folder or when the path does not
    // fit MAX_PATH.
    static std::string HandoffPath();

    // Writes the job to HandoffPath() (or `path`) as a new private file (0600, a link at the name
    // is replaced, never followed), indented, each PATH as CDATA, every element with a full end
    // tag. A picture without a path gets an empty PATH and an empty destination an empty CDATA
    // section, so that what ReadXML gave reads back the same. False (logged) when any write
    // failed; no file is left then.
    static bool WriteXML(const Elements_t& job);
    static bool WriteXML(const Elements_t& job, const std::string& path);

    // Reads HandoffPath() (or `path`) node by node: text or CDATA under DESTFILE is the
    // destination; under SRCFILE_NUM a decimal count (leading blanks and a sign allowed, reading
    // stops at the first other character, no digits give 0) that sizes the list; under PATH the
    // picture at index k = number of SRCFILE end tags met so far, when k is inside the list. Names
    // are compared exactly; other elements and whitespace are ignored; reading stops at the end or
    // at the first reader error and the job is built from what was read.
    // Null when the path is too long, the file is missing, is a symbolic link or not a regular
    // file, belongs to another user or is larger than handoff::kMaxFileBytes, SRCFILE_NUM is negative or
    // above kMaxSrcFiles, or SRCFILE_NUM appears twice.
    static std::unique_ptr<Elements_t> ReadXML();
    static std::unique_ptr<Elements_t> ReadXML(const std::string& path);

    // Removes HandoffPath() (the job was taken up, or will never be). True when none is left.
    static bool RemoveXML();
};
