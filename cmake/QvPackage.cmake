# The Debian package: the three programs, the desktop entry and icons, the recordings' MIME type,
# the AppStream metadata, the manual pages, the bash completion of qvlaser-cli, the sample udev
# rule, and the documentation with its copyright and changelog files. `cpack -G DEB` in a build
# tree makes it (scripts/package.sh does all of it). Two packages made of the same commit are
# byte for byte the same: file dates come from SOURCE_DATE_EPOCH, which the scripts take from the
# commit (scripts/check-package.sh compares two).

set(QV_PACKAGE_NAME quorvane-laser-control)
set(qv_generated ${PROJECT_BINARY_DIR}/package-files)

# The list of qvlaser-cli's JSON events in its manual page, made from the table the tool's test
# checks its output against (docs/man/qvlaser-cli.events.json), so that the two cannot drift.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/docs/man/qvlaser-cli.events.json)
# qv_roff_fields(JSON OUT PATH...): the fields at PATH as roff paragraphs, nested ones indented.
function(qv_roff_fields json out)
  set(path ${ARGN})
  string(JSON count LENGTH "${json}" ${path})
  set(text "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON name GET "${json}" ${path} ${i} name)
      string(JSON type GET "${json}" ${path} ${i} type)
      string(JSON what GET "${json}" ${path} ${i} text)
      string(JSON optional ERROR_VARIABLE no_optional GET "${json}" ${path} ${i} optional)
      set(kind "${type}")
      string(JSON items_type ERROR_VARIABLE no_items TYPE "${json}" ${path} ${i} items)
      if(NOT no_items AND items_type STREQUAL "STRING")
        string(JSON items GET "${json}" ${path} ${i} items)
        set(kind "array of ${items}s")
      elseif(NOT no_items)
        set(kind "array of objects")
      endif()
      string(JSON values ERROR_VARIABLE no_values GET "${json}" ${path} ${i} values)
      if(NOT no_values)
        set(kind "object of ${values}")
      endif()
      if(optional STREQUAL "ON")
        set(kind "${kind}, optional")
      endif()
      string(APPEND text ".TP\n.I ${name}\n(${kind}) ${what}\n")
      foreach(nested IN ITEMS items fields)
        string(JSON nested_type ERROR_VARIABLE no_nested TYPE "${json}" ${path} ${i} ${nested})
        if(NOT no_nested AND nested_type STREQUAL "ARRAY")
          qv_roff_fields("${json}" inner ${path} ${i} ${nested})
          string(APPEND text ".RS\n${inner}.RE\n")
        endif()
      endforeach()
    endforeach()
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
file(READ ${PROJECT_SOURCE_DIR}/docs/man/qvlaser-cli.events.json qv_events_json)
qv_roff_fields("${qv_events_json}" QV_CLI_COMMON_FIELDS common)
set(QV_CLI_EVENTS "")
string(JSON qv_event_count LENGTH "${qv_events_json}" events)
math(EXPR qv_last_event "${qv_event_count} - 1")
foreach(i RANGE ${qv_last_event})
  string(JSON qv_name GET "${qv_events_json}" events ${i} event)
  string(JSON qv_what GET "${qv_events_json}" events ${i} text)
  string(JSON qv_commands GET "${qv_events_json}" events ${i} commands)
  qv_roff_fields("${qv_events_json}" qv_fields events ${i} fields)
  if(qv_fields STREQUAL "")
    set(qv_fields ".IP\nNo fields of its own.\n")
  endif()
  string(APPEND QV_CLI_EVENTS ".TP\n.B ${qv_name}\n${qv_what} (${qv_commands})\n.RS\n${qv_fields}.RE\n")
endforeach()

# Manual pages and the changelog carry the project's version, and go in compressed as Debian
# wants them (gzip -9n: no name, no time stamp, so that builds are reproducible).
find_program(QV_GZIP gzip REQUIRED)
set(qv_compressed)
# The README (with its picture beside it, where its link points) and the upstream changelog are
# compressed too, as Debian does with documentation.
set(qv_pages docs/man/qvlaser-cli.1 docs/man/qvlaser-sim.1 docs/man/QVLaserControlv4.1)
if(TARGET qvlaser-tango)
  list(APPEND qv_pages docs/man/qvlaser-tango.1)
endif()
foreach(src IN ITEMS ${qv_pages} data/debian/changelog data/changelog README.md)
  get_filename_component(name ${src} NAME)
  if(src STREQUAL "data/debian/changelog")
    set(name changelog.Debian)
  endif()
  configure_file(${src} ${qv_generated}/${name} @ONLY)
  add_custom_command(OUTPUT ${qv_generated}/${name}.gz
    COMMAND ${QV_GZIP} -9nkf ${qv_generated}/${name}
    DEPENDS ${qv_generated}/${name} VERBATIM)
  list(APPEND qv_compressed ${qv_generated}/${name}.gz)
endforeach()
add_custom_target(qv_package_files ALL DEPENDS ${qv_compressed})

install(FILES ${qv_generated}/qvlaser-cli.1.gz ${qv_generated}/qvlaser-sim.1.gz
              ${qv_generated}/QVLaserControlv4.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET qvlaser-tango)
  install(FILES ${qv_generated}/qvlaser-tango.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES data/completion/qvlaser-cli DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES data/udev/60-quorvane-laser.rules DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES data/debian/copyright ${qv_generated}/changelog.Debian.gz ${qv_generated}/changelog.gz
              ${qv_generated}/README.md.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/console-window.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# Desktop integration beyond the menu entry: the recordings' MIME type (the window opens them),
# the AppStream metadata software centres show, and lintian's view of the catalogue's own texts.
install(FILES data/mime/quorvane-laser-control.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES data/metainfo/invalid.quorvane.laser_control.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES data/lintian/quorvane-laser-control DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)

set(CPACK_PACKAGE_NAME ${QV_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvane Laser Control developers")
set(CPACK_PACKAGE_CONTACT "Quorvane Laser Control developers <laser-control@quorvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator console for Quorvane diode-pumped solid-state lasers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs a Qt platform plug-in (the library alone does not pull one in) and a font with
# the faces its layout falls back to.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
# The long description; CPack puts the summary above it and indents it as Debian wants (an empty
# line becomes a paragraph break).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Quorvane Laser Control talks to the power supply of a Quorvane laser over a
serial line, identifies the laser, polls its state in the background and lets
an operator switch it on and off, warm it up, set currents, trigger modes,
frequencies, the pulse picker's rate and the regulator's level, read error and
warning codes with their texts, type raw commands in a terminal and record the
laser's parameters into a file.

The package holds the console window QVLaserControlv4, qvlaser-cli (the same
console without a window, for scripts) and qvlaser-sim (a virtual laser on a
pseudo-terminal, to train and test on), and where Debian's libtango is found
qvlaser-tango, a Tango device server that makes each laser a device of a Tango
control system.")
include(CPack)
