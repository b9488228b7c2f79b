# The text-conversion tests run the tavrin-convert program itself.
if(TARGET convert_text_test AND TARGET tavrin-convert)
  add_dependencies(convert_text_test tavrin-convert)
endif()
