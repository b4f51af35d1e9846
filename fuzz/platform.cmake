if(KB_WITH_QT)
    kb_add_fuzzer(fuzz_picture_load kb_platform kb_imaging)
endif()
