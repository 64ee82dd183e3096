# What the screens (PeliskApp/ui) may not include: the store and the
# cryptography, and the Linux back ends of the services and coordinators
# (X11, AT-SPI, D-Bus, IBus, fprintd, PAM, the TPM). A screen may include a
# coordinator's header (PeliskApp/coordinators); the coordinators build or are
# handed the back ends.
set(PELISK_UI_FORBIDDEN "store/,crypto/")
set(PELISK_UI_BACKENDS
    "platform/[a-z]+/X11,platform/[a-z]+/Atspi,platform/[a-z]+/DBus,platform/[a-z]+/Linux,platform/[a-z]+/Qt[A-Z],platform/biometric/(fprintd|pam|tpm)/,platform/autotype/(SafeUnicodeTyper|InputMethodSwitcher)")
# The views that receive the parts and services they use rather than the
# session's core: none of them includes the controller's header (each name is
# a file under PeliskApp/ui without its .hpp/.cpp).
set(PELISK_UI_CORE "session/VaultSessionController")
set(PELISK_UI_SERVICE_VIEWS
    autotype/QuickSpotlightOverlayView
    editor/ItemEditorForm
    editor/ItemEditorSections
    import/ApplePasswordsImportWizardSheet
    item/ItemCategorySections
    item/ItemDetailAndEditorView
    item/ItemDetailPage
    item/PlaintextExportGate
    quickvault/MenuBarQuickVaultView
    security/DependencyGraphDashboardView
    security/ExpiryRadarDashboardView
    security/OfflineHandoverSheetView
    security/SecurityAuditDashboardView
    settings/SecuritySettingsSections
    settings/SecuritySettingsSheetView
    unlock/UnlockAndSetupView
    unlock/UnlockForms
    workspace/ConflictCopyMergeSheet
    workspace/VaultCopyTransfers
    workspace/WorkspaceItemListColumn
    workspace/WorkspaceRescueView
    workspace/WorkspaceSearchBar
    workspace/WorkspaceSidebar
    workspace/WorkspaceToolbar)
string(REPLACE ";" "," PELISK_UI_SERVICE_VIEWS "${PELISK_UI_SERVICE_VIEWS}")
# The coordinators sit below the program that owns them and its gallery.
set(PELISK_COORDINATORS_FORBIDDEN "app/,gallery/")

# Checks the rule over DIR as part of building TARGET: the build stops when a
# file there includes across it. An optional fifth argument names the files
# that may not include PELISK_UI_CORE either.
function(pelisk_include_rule target dir forbidden backends)
  set(_serviceViews "${ARGV4}")
  file(GLOB_RECURSE _sources CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.hpp")
  set(_stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_include_rule.stamp")
  add_custom_command(
    OUTPUT "${_stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DDIR=${dir}" "-DFORBIDDEN=${forbidden}" "-DBACKENDS=${backends}"
            "-DSERVICE_VIEWS=${_serviceViews}" "-DCORE=${PELISK_UI_CORE}" -P "${PROJECT_SOURCE_DIR}/cmake/CheckIncludeRule.cmake"
    COMMAND "${CMAKE_COMMAND}" -E touch "${_stamp}"
    DEPENDS ${_sources} "${PROJECT_SOURCE_DIR}/cmake/CheckIncludeRule.cmake"
            "${PROJECT_SOURCE_DIR}/cmake/PeliskLayerRule.cmake"
    COMMENT "Checking the layer rule over ${dir}"
    VERBATIM)
  add_custom_target(${target}_include_rule ALL DEPENDS "${_stamp}")
  add_dependencies(${target} ${target}_include_rule)
endfunction()
