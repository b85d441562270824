# Debian packages with CPack (scripts/package): tarnwick-orva from the client component,
# tarnwickd-sim from the sim component. Dependencies come from dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TW_APP_NAME})
set(CPACK_PACKAGE_VENDOR "${TW_APP_DISPLAY_NAME}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TW_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${TW_CLIENT_COMPONENT} ${TW_SIM_COMPONENT})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TW_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TW_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

string(TOUPPER ${TW_CLIENT_COMPONENT} _client)
string(TOUPPER ${TW_SIM_COMPONENT} _sim)
set(CPACK_DEBIAN_${_client}_PACKAGE_NAME ${TW_APP_NAME})
# notify-send for the desktop notifications (a D-Bus call stands in without it), Qt's own
# texts in the five languages, and Qt's Wayland platform for Wayland sessions.
set(CPACK_DEBIAN_${_client}_PACKAGE_RECOMMENDS "libnotify-bin, qt6-translations-l10n, qt6-wayland")
set(CPACK_DEBIAN_${_client}_DESCRIPTION "desktop client of the Tarnwick ORVA privacy network
Tarnwick ORVA connects the whole device through a route of five relay nodes
(Invisible Access) and reaches the private services that an organisation
publishes through the network (Invisible Services). This client drives the
local service tarnwickd, which carries the traffic; it shows the route on a
world map, announces changes of the route as desktop notifications, and
speaks English, German, Spanish, French and Italian.")

set(CPACK_DEBIAN_${_sim}_PACKAGE_NAME ${TW_SIM_NAME})
set(CPACK_DEBIAN_${_sim}_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_${_sim}_DESCRIPTION "substitute of the Tarnwick ORVA service for demonstrations
tarnwickd-sim speaks the whole protocol of the local Tarnwick ORVA service on
a Unix socket, with simulated accounts, relay nodes and tenant services, so
that the client tarnwick-orva can be shown and tested without the service or
a network. Faults such as a lost route, dropped connections or a frozen
service can be scripted.")

include(CPack)
