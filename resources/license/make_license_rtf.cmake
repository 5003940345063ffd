# Writes the licence document LicenseFile2.rtf: our notices, then the full texts of the licences
# they name, taken from Debian's /usr/share/common-licenses. Plain text becomes RTF paragraphs,
# one per line; "\", "{" and "}" are escaped.
#   -DNOTICES=<notices.txt> -DLICENSES=<dir> -DOUTPUT=<rtf>
cmake_minimum_required(VERSION 3.25)

# One text as RTF paragraphs.
function(text_to_rtf text out_var)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "{" "\\{" text "${text}")
  string(REPLACE "}" "\\}" text "${text}")
  string(REPLACE "\t" "\\tab " text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(ASCII 12 form_feed)
  string(REPLACE "${form_feed}" "" text "${text}")
  string(REPLACE "\n" "\\par\n" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

file(READ ${NOTICES} notices)
text_to_rtf("${notices}" body)
set(rtf "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Noto Sans;}}\\f0\\fs18\n${body}")

# Title, file under LICENSES.
set(full_texts
  "GNU General Public License, version 3" GPL-3
  "GNU General Public License, version 2" GPL-2
  "GNU Lesser General Public License, version 3" LGPL-3
  "GNU Lesser General Public License, version 2.1" LGPL-2.1
  "Apache License, Version 2.0" Apache-2.0)
list(LENGTH full_texts count)
math(EXPR last "${count} - 1")
foreach(index RANGE 0 ${last} 2)
  math(EXPR file_index "${index} + 1")
  list(GET full_texts ${index} title)
  list(GET full_texts ${file_index} name)
  if(NOT EXISTS ${LICENSES}/${name})
    message(FATAL_ERROR "${LICENSES}/${name} is missing (Debian's base-files installs it)")
  endif()
  file(READ ${LICENSES}/${name} text)
  text_to_rtf("${text}" converted)
  string(APPEND rtf "\\par\n\\par\n{\\b Full text: ${title}}\\par\n\\par\n${converted}")
endforeach()
string(APPEND rtf "}\n")
file(WRITE ${OUTPUT}.tmp "${rtf}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
