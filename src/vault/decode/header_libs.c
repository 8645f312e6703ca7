/* PLACEHOLDER: the implementations of stb_image and qoi.h go here. */
typedef int orrelin_header_libs_placeholder;
