# Installs the component tavimo into PREFIX and checks it: exactly the
# program with its kana worker and its voice's helper, its desktop entry, its
# icons and its own files, none of the library's development files; the MeCab
# dictionary folder links to the files in NAIST_JDIC_FILES, and the installed
# tavimo-convert reads with it (in its installed kana worker); the helpers
# run; the entry passes desktop-file-validate and names the installed program
# and icon; each icon is a PNG of its folder's size.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" ICON_SIZES "${ICON_SIZES}")

file(REMOVE_RECURSE ${PREFIX})
execute_process(
  COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component tavimo --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()

set(desktop_file share/applications/${APP_ID}.desktop)
set(expected bin/tavimo bin/tavimo-convert lib/tavimo/tavimo-kana lib/tavimo/tavimo-voice
  ${desktop_file} share/tavimo/wa.ico share/tavimo/naist-jdic/dicrc)
set(naist_jdic_links sys.dic unk.dic matrix.bin char.bin)
foreach(file IN LISTS naist_jdic_links)
  list(APPEND expected share/tavimo/naist-jdic/${file})
endforeach()
foreach(size IN LISTS ICON_SIZES)
  list(APPEND expected share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()
file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT expected)
list(SORT installed)
if(NOT installed STREQUAL expected)
  string(REPLACE ";" "\n  " installed "${installed}")
  string(REPLACE ";" "\n  " expected "${expected}")
  message(FATAL_ERROR "installed:\n  ${installed}\nexpected:\n  ${expected}")
endif()

foreach(file IN LISTS naist_jdic_links)
  file(READ_SYMLINK ${PREFIX}/share/tavimo/naist-jdic/${file} target)
  if(NOT target STREQUAL "${NAIST_JDIC_FILES}/${file}")
    message(FATAL_ERROR "share/tavimo/naist-jdic/${file} links to '${target}'")
  endif()
endforeach()
# The installed program reads with MeCab: its kana worker, in lib/tavimo/,
# finds the dictionary folder in share/tavimo/.
set(text ${PREFIX}/../mecab-check/京都.txt)
file(WRITE ${text} "京都へ行く。\n")
execute_process(COMMAND ${PREFIX}/bin/tavimo-convert --reader mecab --voice none --quiet
    --out ${PREFIX}/../mecab-check/out ${text}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE ${PREFIX}/../mecab-check)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "bin/tavimo-convert --reader mecab: ${result}\n${output}")
endif()

# The kana worker runs where it is installed: with no stretch to read it
# ends at once, and well.
execute_process(COMMAND ${PREFIX}/lib/tavimo/tavimo-kana kakasi INPUT_FILE /dev/null
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "lib/tavimo/tavimo-kana kakasi on an empty input: ${result}\n${output}")
endif()

# So does the voice's helper: called without its arguments it says how it
# is called.
execute_process(COMMAND ${PREFIX}/lib/tavimo/tavimo-voice INPUT_FILE /dev/null
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 2 OR NOT output STREQUAL "usage: tavimo-voice male|female [DATA_FOLDER]\n")
  message(FATAL_ERROR "lib/tavimo/tavimo-voice without arguments: ${result}\n${output}")
endif()

execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${PREFIX}/${desktop_file}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate ${desktop_file}:\n${output}")
endif()
file(STRINGS ${PREFIX}/${desktop_file} lines)
foreach(line "Exec=tavimo" "Icon=${APP_ID}")
  if(NOT line IN_LIST lines)
    message(FATAL_ERROR "${desktop_file} has no line ${line}")
  endif()
endforeach()

# A PNG starts with its 8-byte signature and the IHDR chunk: length 13, type,
# then width and height as 32-bit big-endian numbers.
foreach(size IN LISTS ICON_SIZES)
  set(png share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
  file(READ ${PREFIX}/${png} head LIMIT 24 HEX)
  string(SUBSTRING "${head}" 0 32 signature)
  string(SUBSTRING "${head}" 32 8 width)
  string(SUBSTRING "${head}" 40 8 height)
  math(EXPR width "0x${width}")
  math(EXPR height "0x${height}")
  if(NOT signature STREQUAL "89504e470d0a1a0a0000000d49484452" OR NOT width EQUAL size
     OR NOT height EQUAL size)
    message(FATAL_ERROR "${png} is not a ${size}x${size} PNG (starts ${head})")
  endif()
endforeach()
