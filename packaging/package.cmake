# The Debian package: packaging/build-deb runs cpack --preset deb (see CMakePresets.json) with the
# flags of dpkg-buildflags; CI checks it with lintian and hardening-check.
set(CPACK_PACKAGE_NAME rodaziro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Sony infrared remote control on a PC serial port")
set(CPACK_PACKAGE_CONTACT "RODAZIRO developers <rodaziro@example.org>")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Linux IR tools that sny writes for and reads from.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "lirc, v4l-utils, ir-keytable")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Learns and replays the infrared codes of Sony remote controls (12, 15\n\
and 20 bits) with a small circuit on a PC serial port: an IR receiver\n\
module on CTS and the transmitter on RTS or an IR LED on TxD. It turns\n\
the PC keyboard into a Sony remote control, learns keys from a real\n\
remote, generates codes, echoes messages and records raw timings.\n\
Without hardware it runs on a simulated IR port. The companion tool sny\n\
writes the learned codes for LIRC, ir-ctl, ir-keytable, Flipper Zero and\n\
Pronto, and reads theirs back; the service rodazirod serves the port on\n\
lircd's socket, so that irsend, irw, irexec, Kodi and Home Assistant use it.")

# Debian wants the copyright and a compressed changelog in the package's documentation folder.
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND gzip -9 -n -c ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian > ${changelog}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian
  VERBATIM)
add_custom_target(rodaziro_package_documents ALL DEPENDS ${changelog})
add_dependencies(rodaziro rodaziro_package_documents)
add_dependencies(sny rodaziro_package_documents)
add_dependencies(rodazirod rodaziro_package_documents)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${changelog} ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# rodazirod as a system service on lircd's socket; systemd makes /etc/rodaziro and /run/lirc.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/rodazirod.service DESTINATION lib/systemd/system)

include(CPack)
