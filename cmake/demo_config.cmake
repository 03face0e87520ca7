# Writes the demo board's Morvanto.Cfg at install time: the committed file
# byte for byte (CR LF line ends and all), but with line 9 naming the
# installed protocol driver.
#   MV_DEMO_CONFIG_SOURCE  demo/board/Morvanto.Cfg
#   MV_DEMO_CONFIG_TARGET  where it goes, below the install prefix
#   MV_DEMO_DRIVER         the driver's path as the installed board sees it
#
# Read as hex: file(READ) as text drops the CRs.
file(READ "${MV_DEMO_CONFIG_SOURCE}" hex HEX)
string(LENGTH "${hex}" size)
set(out "")
set(line 1)
set(previous 0)
set(at 0)
while(at LESS size)
  string(SUBSTRING "${hex}" ${at} 2 byte)
  math(EXPR at "${at} + 2")
  math(EXPR code "0x${byte}")
  if(code EQUAL 0)
    message(FATAL_ERROR "${MV_DEMO_CONFIG_SOURCE} holds a NUL byte")
  endif()
  # A line ends at CR, or at an LF that no CR came before; the LF of a
  # CR LF still belongs to the line the CR ended.
  set(line_end FALSE)
  set(after_cr FALSE)
  if(code EQUAL 10 AND previous EQUAL 13)
    set(after_cr TRUE)
  elseif(code EQUAL 13 OR code EQUAL 10)
    set(line_end TRUE)
  endif()
  set(previous ${code})
  if(line EQUAL 9 AND NOT after_cr)
    if(NOT line_end)
      continue()
    endif()
    string(APPEND out "${MV_DEMO_DRIVER}")
  endif()
  if(line_end)
    math(EXPR line "${line} + 1")
  endif()
  string(ASCII ${code} char)
  string(APPEND out "${char}")
endwhile()
if(line EQUAL 9)
  string(APPEND out "${MV_DEMO_DRIVER}")
elseif(line LESS 9)
  message(FATAL_ERROR "${MV_DEMO_CONFIG_SOURCE} has no line 9 to name the protocol driver")
endif()
set(target "$ENV{DESTDIR}${MV_DEMO_CONFIG_TARGET}")
message(STATUS "Installing: ${target}")
file(WRITE "${target}" "${out}")
file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
