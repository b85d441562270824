# What `cmake --install` puts where (GNUInstallDirs). Two components, one Debian package each:
#   client  the client and everything a desktop needs to find it; further programs of the
#           client's package (the command-line companion) install into this same component
#   sim     the substitute service tarnwickd-sim, for demonstrations
include(GNUInstallDirs)

set(TW_CLIENT_COMPONENT client)
set(TW_SIM_COMPONENT sim)
set(TW_SIM_NAME tarnwickd-sim)

find_program(TW_GZIP gzip REQUIRED)

set(_pkg_src ${PROJECT_SOURCE_DIR}/packaging)
set(_pkg_out ${PROJECT_BINARY_DIR}/packaging)

configure_file(${_pkg_src}/app.desktop.in ${_pkg_out}/${TW_APP_ID}.desktop @ONLY)
configure_file(${_pkg_src}/app.metainfo.xml.in ${_pkg_out}/${TW_APP_ID}.metainfo.xml @ONLY)
configure_file(${_pkg_src}/copyright.in ${_pkg_out}/copyright @ONLY)

# The changelog's date in RFC 2822 form, from TW_RELEASE_DATE (Zeller's congruence for the weekday).
if(NOT TW_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "TW_RELEASE_DATE must be YYYY-MM-DD, not '${TW_RELEASE_DATE}'")
endif()
math(EXPR _y "${CMAKE_MATCH_1}")
math(EXPR _m "1${CMAKE_MATCH_2} - 100")
math(EXPR _d "1${CMAKE_MATCH_3} - 100")
set(_zy ${_y})
set(_zm ${_m})
if(_m LESS 3)
  math(EXPR _zy "${_y} - 1")
  math(EXPR _zm "${_m} + 12")
endif()
math(EXPR _wd "(${_d} + (13 * (${_zm} + 1)) / 5 + ${_zy} + ${_zy} / 4 - ${_zy} / 100 + ${_zy} / 400) % 7")
set(_days Sat Sun Mon Tue Wed Thu Fri)
list(GET _days ${_wd} _wday)
math(EXPR _mi "${_m} - 1")
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET _months ${_mi} _mon)
set(TW_RELEASE_DATE_RFC2822 "${_wday}, ${CMAKE_MATCH_3} ${_mon} ${_y} 12:00:00 +0000")

# Man pages and changelogs are shipped compressed (gzip -9n: no name, no time stamp).
set(_tw_gz_outputs)
function(tw_gzip input output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${TW_GZIP} -9nc ${input} > ${output}
    DEPENDS ${input}
    COMMENT "Compressing ${output}"
    VERBATIM)
  set(_tw_gz_outputs ${_tw_gz_outputs} ${output} PARENT_SCOPE)
endfunction()

foreach(page tarnwick-orva tarnwick tarnwickd-sim)
  configure_file(${_pkg_src}/${page}.1.in ${_pkg_out}/${page}.1 @ONLY)
  tw_gzip(${_pkg_out}/${page}.1 ${_pkg_out}/${page}.1.gz)
endforeach()
foreach(package ${TW_APP_NAME} ${TW_SIM_NAME})
  set(TW_CHANGELOG_PACKAGE ${package})
  configure_file(${_pkg_src}/changelog.in ${_pkg_out}/${package}/changelog @ONLY)
  tw_gzip(${_pkg_out}/${package}/changelog ${_pkg_out}/${package}/changelog.gz)
endforeach()
add_custom_target(tw_packaging_files ALL DEPENDS ${_tw_gz_outputs})

# ---- client --------------------------------------------------------------------
install(TARGETS tarnwick-orva RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${TW_CLIENT_COMPONENT})
install(FILES ${_pkg_out}/${TW_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT ${TW_CLIENT_COMPONENT})
install(FILES ${_pkg_out}/${TW_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT ${TW_CLIENT_COMPONENT})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/hicolor/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT ${TW_CLIENT_COMPONENT})
install(FILES ${_pkg_out}/tarnwick-orva.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${TW_CLIENT_COMPONENT})
install(FILES ${_pkg_out}/copyright ${PROJECT_SOURCE_DIR}/README.md ${_pkg_out}/${TW_APP_NAME}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TW_APP_NAME} COMPONENT ${TW_CLIENT_COMPONENT})
# The command-line companion ships with the client: its program, man page and the completions for
# bash, zsh and fish (where Debian's packages of the shells look for those of other packages).
install(TARGETS tarnwick RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${TW_CLIENT_COMPONENT})
install(FILES ${_pkg_out}/tarnwick.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${TW_CLIENT_COMPONENT})
install(FILES ${PROJECT_SOURCE_DIR}/src/cli/completion/tarnwick.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tarnwick
        COMPONENT ${TW_CLIENT_COMPONENT})
install(FILES ${PROJECT_SOURCE_DIR}/src/cli/completion/_tarnwick
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT ${TW_CLIENT_COMPONENT})
install(FILES ${PROJECT_SOURCE_DIR}/src/cli/completion/tarnwick.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT ${TW_CLIENT_COMPONENT})

# ---- substitute service ----------------------------------------------------------
install(TARGETS tarnwickd-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${TW_SIM_COMPONENT})
install(FILES ${_pkg_out}/tarnwickd-sim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${TW_SIM_COMPONENT})
install(FILES ${_pkg_out}/copyright ${_pkg_out}/${TW_SIM_NAME}/changelog.gz ${PROJECT_SOURCE_DIR}/src/sim/README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${TW_SIM_NAME} COMPONENT ${TW_SIM_COMPONENT})
