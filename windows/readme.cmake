# The Windows download's text on the program (README.txt): the template
# windows/README.txt.in with README.md's table of keys in place of @KEYS@,
# each key and what it does, wrapped, as plain text, in the CRLF lines that
# Notepad shows.
#   cmake -DREADME=README.md -DTEMPLATE=windows/README.txt.in -DOUT=FILE -P readme.cmake
cmake_minimum_required(VERSION 3.16)
file(READ ${README} readme)
# A semicolon would split CMake's lists: it stands as a control character
# until the text is written.
string(ASCII 1 semicolon)
string(REPLACE ";" "${semicolon}" readme "${readme}")
# The table under the heading "## Keys": its rows, the heading's row and the
# rule under it left out.
string(REGEX MATCH "\n## Keys\n+(\\|[^\n]*\n)+" table "${readme}")
if(NOT table)
  message(FATAL_ERROR "${README} has no table of keys under a heading \"## Keys\"")
endif()
string(REGEX MATCHALL "\\|[^\n]*\\|" rows "${table}")
list(REMOVE_AT rows 0 1)
set(keys "")
foreach(row IN LISTS rows)
  if(NOT row MATCHES "^\\| *([^|]*[^| ]) *\\| *([^|]*[^| ]) *\\|$")
    message(FATAL_ERROR "${README}: a row of the table of keys that is not | KEY | EFFECT |: ${row}")
  endif()
  set(key "${CMAKE_MATCH_1}")
  set(effect "${CMAKE_MATCH_2}")
  # Markdown's marks and the signs Notepad's fonts may lack, as plain text.
  foreach(text key effect)
    string(REPLACE "`" "" ${text} "${${text}}")
    string(REPLACE "×" "x" ${text} "${${text}}")
  endforeach()
  # The key in a column of 8, its effect wrapped at 78, the lines under the
  # first in the effect's column.
  string(LENGTH "${key}" width)
  math(EXPR pad "8 - ${width}")
  string(REPEAT " " ${pad} spaces)
  set(line "  ${key}${spaces}")
  set(start TRUE)
  string(REPLACE " " ";" words "${effect}")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(start)
      string(APPEND line "${word}")
      set(start FALSE)
    elseif(length GREATER 78)
      string(APPEND keys "${line}\n")
      set(line "          ${word}")
    else()
      string(APPEND line " ${word}")
    endif()
  endforeach()
  string(APPEND keys "${line}\n")
endforeach()
file(READ ${TEMPLATE} text)
string(REPLACE "@KEYS@\n" "${keys}" text "${text}")
string(REPLACE "${semicolon}" ";" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT}.new "${text}")
file(RENAME ${OUT}.new ${OUT})
