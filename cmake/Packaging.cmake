# Installation of the two programs and their Debian packages (scripts/package.sh):
#   help-zelvanni   the client, a launcher that makes the user's program folder, desktop entry,
#                   icons and AppStream metainfo
#   clouddb-server  the reference server, its configuration file and a systemd unit
# The preset "package" configures with CMAKE_INSTALL_PREFIX=/usr, as the packages need.
if(NOT TARGET Help_Zelvanni AND NOT TARGET clouddb-server)
  return()
endif()
include(GNUInstallDirs)

set(HZ_PACKAGE_VERSION "${PROJECT_VERSION}-1")
set(HZ_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(HZ_DESKTOP_ID example.zelvanni.HelpZelvanni)

# Documentation files go compressed, as Debian expects; returns the compressed file's path.
function(hz_gzip_file source out)
  get_filename_component(name ${source} NAME)
  set(gz ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND gzip -9nc ${source} > ${gz}
    DEPENDS ${source}
    COMMENT "Compressing ${name}")
  string(MAKE_C_IDENTIFIER ${name} target)
  add_custom_target(hz_gz_${target} ALL DEPENDS ${gz})
  set(${out} ${gz} PARENT_SCOPE)
endfunction()

# Both packages carry the same copyright and changelog in their documentation folder, and a
# manual page for their command.
configure_file(${HZ_PACKAGING_DIR}/changelog ${CMAKE_BINARY_DIR}/packaging/changelog.Debian @ONLY)
hz_gzip_file(${CMAKE_BINARY_DIR}/packaging/changelog.Debian HZ_CHANGELOG_GZ)

function(hz_install_package_docs package component)
  install(FILES ${HZ_PACKAGING_DIR}/copyright ${HZ_CHANGELOG_GZ}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  hz_gzip_file(${HZ_PACKAGING_DIR}/man/${package}.1 manual)
  install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()

if(TARGET Help_Zelvanni)
  install(TARGETS Help_Zelvanni RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/help-zelvanni
          COMPONENT client)
  # The transfer module goes beside the program, which looks for it there.
  install(TARGETS hz_transfer LIBRARY DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/help-zelvanni
          COMPONENT client)
  install(PROGRAMS ${HZ_PACKAGING_DIR}/client/help-zelvanni.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
          RENAME help-zelvanni COMPONENT client)
  # The neutral program folder copied for each user on first start; its release mark is the one
  # of this build, which the demo folder carries too.
  install(FILES ${HZ_PACKAGING_DIR}/client/template/Server.ini
                ${HZ_PACKAGING_DIR}/client/template/AssDefault.ini
                ${CMAKE_SOURCE_DIR}/demo/relatt.txt
          DESTINATION ${CMAKE_INSTALL_DATADIR}/help-zelvanni/template COMPONENT client)
  install(FILES ${HZ_PACKAGING_DIR}/client/${HZ_DESKTOP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
  configure_file(${HZ_PACKAGING_DIR}/client/${HZ_DESKTOP_ID}.metainfo.xml
                 ${CMAKE_BINARY_DIR}/packaging/${HZ_DESKTOP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${HZ_DESKTOP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT client)

  # The icon in every size, drawn from the program's own artwork.
  set(icons ${CMAKE_BINARY_DIR}/packaging/icons)
  add_custom_command(
    OUTPUT ${icons}/256x256/apps/help-zelvanni.png
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:hz_draw_artwork> --icons ${icons} help-zelvanni
    DEPENDS hz_draw_artwork
    COMMENT "Program icon in every size")
  add_custom_target(hz_package_icons ALL DEPENDS ${icons}/256x256/apps/help-zelvanni.png)
  install(DIRECTORY ${icons}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT client)
  hz_install_package_docs(help-zelvanni client)
endif()

if(TARGET clouddb-server)
  install(TARGETS clouddb-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
  # The help desk's other tools travel with its server: the intake of received requests and the
  # signer of releases.
  foreach(tool helpdesk-intake hz-release-sign)
    if(TARGET ${tool})
      install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
    endif()
  endforeach()
  # With /usr as prefix the files go where the system looks for them; any other prefix keeps
  # the configuration under itself and leaves the unit out, which names /usr/bin.
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    install(FILES ${CMAKE_SOURCE_DIR}/server/clouddb-server.conf DESTINATION /etc/clouddb-server
            COMPONENT server)
    install(FILES ${CMAKE_SOURCE_DIR}/server/clouddb-server.service
            DESTINATION /lib/systemd/system COMPONENT server)
  else()
    install(FILES ${CMAKE_SOURCE_DIR}/server/clouddb-server.conf
            DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/clouddb-server COMPONENT server)
  endif()
  hz_install_package_docs(clouddb-server server)

  # The unit names the service's user; the package creates that user at install.
  file(STRINGS ${CMAKE_SOURCE_DIR}/server/clouddb-server.service HZ_SERVER_USER REGEX "^User=")
  string(REGEX REPLACE "^User=" "" HZ_SERVER_USER "${HZ_SERVER_USER}")
  configure_file(${HZ_PACKAGING_DIR}/server/postinst.in ${CMAKE_BINARY_DIR}/packaging/postinst
                 @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                 GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL)
if(TARGET Help_Zelvanni)
  list(APPEND CPACK_COMPONENTS_ALL client)
endif()
if(TARGET clouddb-server)
  list(APPEND CPACK_COMPONENTS_ALL server)
endif()
set(CPACK_PACKAGE_NAME help-zelvanni)
set(CPACK_PACKAGE_VENDOR Zelvanni)
set(CPACK_PACKAGE_CONTACT "Zelvanni <helpdesk@zelvanni.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.zelvanni.example/)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME help-zelvanni)
set(CPACK_DEBIAN_CLIENT_PACKAGE_SECTION net)
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS ca-certificates)
set(CPACK_COMPONENT_CLIENT_DESCRIPTION "help-desk client of Zelvanni
Sends support requests by category to the help desk by e-mail, opens the
tools and documents the help desk configured, and shows the company's
active interventions from the help desk's cloud database. Italian user
interface. Each user's files live in ~/.local/share/Help_Zelvanni, made
from a neutral template on first start.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME clouddb-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION database)
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS adduser)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${HZ_PACKAGING_DIR}/server/conffiles ${CMAKE_BINARY_DIR}/packaging/postinst
    ${HZ_PACKAGING_DIR}/server/prerm ${HZ_PACKAGING_DIR}/server/postrm)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "reference cloud database server of Zelvanni
Serves the cloud database protocol of the help desk's client over SQLite
files, with zlib compression and the protocol's stream cipher. Installed
with a systemd unit that runs it as its own system user; the unit is
neither enabled nor started at install.")

include(CPack)
