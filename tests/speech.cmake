lumivox_test(test_synthesizer SOURCES test_synthesizer.cpp)
lumivox_test(test_voice SOURCES test_voice.cpp)
lumivox_test(test_speech_window GUI SOURCES test_speech_window.cpp)
