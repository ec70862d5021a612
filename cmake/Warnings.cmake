# One warning set for every target of the project.
function(d7x_set_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wformat=2 -Wshadow=local -Wnon-virtual-dtor
        -Wno-missing-field-initializers)
endfunction()
