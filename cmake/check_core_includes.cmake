# Fails when a file of the core library includes a header of Qt Gui or Qt Widgets, or a header of
# the window (the kit, the screens, the window's own classes). The core is what the command line
# links alone; it must build and run without a display.
#   cmake -DSOURCE_DIR=<src> -DFILES=<a;b;...> -DSTAMP=<file> -P check_core_includes.cmake
set(_forbidden
  "^[ \t]*#[ \t]*include[ \t]*[<\"](QtGui|QtWidgets|QtSvg)/"
  "^[ \t]*#[ \t]*include[ \t]*[<\"]Q(Widget|Application|GuiApplication|Painter|Pixmap|Image|Icon|Font|Color|Palette|Window|Screen|Accessible|KeyEvent|MouseEvent|Label|Layout|BoxLayout|PushButton|LineEdit|Dialog|Menu|SystemTrayIcon|Clipboard|DesktopServices)[>\"]"
  "^[ \t]*#[ \t]*include[ \t]*\"app/(components|screens|ui)/")
set(_problems "")
foreach(file IN LISTS FILES)
  file(STRINGS "${SOURCE_DIR}/${file}" _lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS _lines)
    foreach(pattern IN LISTS _forbidden)
      if(line MATCHES "${pattern}")
        string(APPEND _problems "\n  ${file}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_problems)
  message(FATAL_ERROR "The core includes headers of the window or of Qt Gui/Widgets:${_problems}")
endif()
file(WRITE "${STAMP}" "ok\n")
