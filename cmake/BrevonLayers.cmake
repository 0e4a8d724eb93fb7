# The layers of the program's libraries, in one place. Each library target has one line, lowest
# first, naming the libraries of the project it may link directly; a line names only lines above
# it, so no two libraries can link in a circle. Qt's Widgets module is checked like a library of
# the project: the models and controllers below the application object, and everything under
# them, link no widgets.
#
# Configuring fails when a library links a project library (or Qt5::Widgets) its line does not
# name, when a library of the project has no line, or when a line names one below it. A new
# library takes its line here first. A line may come before its folder holds any code.

set(BREVON_LAYER_CHECKED_EXTERNALS Qt5::Widgets)
set_property(GLOBAL PROPERTY BREVON_LAYERED_TARGETS "")

# brevon_layer(<target> [allowed links...])
function(brevon_layer target)
  get_property(listed GLOBAL PROPERTY BREVON_LAYERED_TARGETS)
  if(target IN_LIST listed)
    message(FATAL_ERROR "Layers: ${target} has two lines")
  endif()
  foreach(allowed ${ARGN})
    if(NOT allowed IN_LIST listed AND NOT allowed IN_LIST BREVON_LAYER_CHECKED_EXTERNALS)
      message(FATAL_ERROR "Layers: the line of ${target} names ${allowed}, which is not a line above it")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY BREVON_LAYERED_TARGETS ${target})
  set_property(GLOBAL PROPERTY BREVON_LAYER_ALLOWED_${target} ${ARGN})
endfunction()

# The services. The bounds on outside input (headers only) lie under both the client library and
# the SIP user agent beside it.
brevon_layer(ClientLibraryLimits)
brevon_layer(ClientLibrary ClientLibraryLimits)
brevon_layer(sipua_socks)
# belle-sip built from Debian's source with our patches (cmake/DebianSourceBuild.cmake).
brevon_layer(bellesip_patched)
# mediastreamer2 built for voice only from Debian's source (the same machinery).
brevon_layer(mediastreamer_audio)
# libsrtp2 built over OpenSSL from Debian's source (the same machinery).
brevon_layer(srtp_openssl)
brevon_layer(sipua sipua_socks ClientLibraryLimits bellesip_patched mediastreamer_audio srtp_openssl)
# The user agent over the system's belle-sip, for the benchmarks' comparison only.
brevon_layer(sipua_system_bellesip sipua_socks ClientLibraryLimits mediastreamer_audio srtp_openssl)
brevon_layer(CoreLogging ClientLibrary)
brevon_layer(SipCoordinator ClientLibrary CoreLogging sipua)
brevon_layer(core ClientLibrary CoreLogging SipCoordinator)
# operator/directory and operator/address: below the operator model, their lowest user.
brevon_layer(ContactRepositories ClientLibrary CoreLogging)
brevon_layer(AddressUtils ClientLibrary)
brevon_layer(operator core ContactRepositories AddressUtils)
brevon_layer(ocp ClientLibrary)
brevon_layer(contacts core operator ContactRepositories)
brevon_layer(calls core operator ocp contacts)
# The composition root's table of services.
brevon_layer(AppServices core operator contacts calls)

# The models and controllers of the screens (ui/*/models): no widgets.
brevon_layer(ContactsModels core operator contacts)
brevon_layer(CallsModels core operator contacts calls ContactsModels)
# Screen bases and small controls (app/controls): Qt only.
brevon_layer(AppControls Qt5::Widgets)
# The embedded resource bundle and the application object (app/base).
brevon_layer(BrevonResources)
brevon_layer(AppBase core operator contacts calls ContactsModels CallsModels Qt5::Widgets)
# The widgets of the contacts and of the calls (ui/contacts, ui/calls), above the application object.
brevon_layer(ContactsUi core operator contacts ContactsModels AppControls AppBase Qt5::Widgets)
brevon_layer(CallsUi core operator contacts calls ContactsModels CallsModels AppControls AppBase ContactsUi
             Qt5::Widgets)
# The main window, its screens, the settings and the first-run wizard (app/shell, app/settings,
# app/wizard).
brevon_layer(AppShell core operator contacts calls ContactsModels CallsModels AppControls AppBase ContactsUi
             CallsUi Qt5::Widgets)

# Test support: the servers and helpers every suite uses, and the main of the GUI test programs.
brevon_layer(BrevonTestSupport ClientLibraryLimits)
brevon_layer(BrevonTestRtpPorts)
brevon_layer(BrevonGuiTestMain BrevonResources Qt5::Widgets)
brevon_layer(BrevonAppTestMain BrevonResources Qt5::Widgets)

# The library targets of a folder and of every folder under it.
function(brevon_collect_library_targets dir out)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "_LIBRARY$")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    brevon_collect_library_targets(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Called once every folder has been added: checks each library's direct links against its line.
function(brevon_check_layers)
  get_property(listed GLOBAL PROPERTY BREVON_LAYERED_TARGETS)
  set(checked ${listed} ${BREVON_LAYER_CHECKED_EXTERNALS})
  brevon_collect_library_targets(${PROJECT_SOURCE_DIR} libraries)
  set(faults "")
  foreach(target ${libraries})
    if(NOT target IN_LIST listed)
      list(APPEND faults "${target} has no line in cmake/BrevonLayers.cmake")
      continue()
    endif()
    get_property(allowed GLOBAL PROPERTY BREVON_LAYER_ALLOWED_${target})
    get_target_property(direct ${target} LINK_LIBRARIES)
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    set(links "")
    foreach(item ${direct} ${interface})
      # A static library's private links reach its users as $<LINK_ONLY:...>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      if(item IN_LIST checked AND NOT item IN_LIST allowed AND NOT item IN_LIST links)
        list(APPEND links ${item})
        list(APPEND faults "${target} links ${item}, which its line does not allow")
      endif()
    endforeach()
  endforeach()
  if(faults)
    list(JOIN faults "\n  " text)
    message(FATAL_ERROR "Layers (cmake/BrevonLayers.cmake):\n  ${text}")
  endif()
endfunction()
