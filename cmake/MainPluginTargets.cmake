# The deliverables NUVRA.vst3 and the stand-alone program NUVRA, both from the nuvra_main library.
juce_add_plugin(NuvraMain
    PRODUCT_NAME "NUVRA"
    PLUGIN_NAME "NUVRA"
    COMPANY_NAME "NUVRAMusic"
    VERSION 1.0.0
    PLUGIN_MANUFACTURER_CODE Nvra
    PLUGIN_CODE Nvm1
    FORMATS VST3 Standalone
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx Analyzer
    COPY_PLUGIN_AFTER_BUILD FALSE)
target_sources(NuvraMain PRIVATE ${CMAKE_SOURCE_DIR}/processor/MainPluginEntry.cpp)
target_compile_definitions(NuvraMain PUBLIC JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=0)
target_link_libraries(NuvraMain PRIVATE nuvra_main)
