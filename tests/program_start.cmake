# Starts the program from another working directory and checks that it looks for its
# table beside the program file, not in the working directory: on a first run it takes
# the table's lock there and asks for a new master password, which nobody answers here.
string(RANDOM LENGTH 8 suffix)
set(base "/tmp/vantry-start-${suffix}")
file(MAKE_DIRECTORY "${base}/program" "${base}/elsewhere")
file(COPY "${PROGRAM}" DESTINATION "${base}/program")
get_filename_component(name "${PROGRAM}" NAME)
execute_process(COMMAND timeout -s KILL 3 "${base}/program/${name}"
    WORKING_DIRECTORY "${base}/elsewhere" RESULT_VARIABLE rc)
set(ok TRUE)
if(NOT EXISTS "${base}/program/Passwd.db.lock")
    message(SEND_ERROR "the table's lock was not taken beside the program")
    set(ok FALSE)
endif()
file(GLOB strays "${base}/elsewhere/*")
if(strays)
    message(SEND_ERROR "files were created in the working directory: ${strays}")
    set(ok FALSE)
endif()
file(REMOVE_RECURSE "${base}")
if(NOT ok)
    message(FATAL_ERROR "program start failed (exit ${rc})")
endif()
