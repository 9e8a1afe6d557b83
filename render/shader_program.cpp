/*
 * Compiles and links GL shader programs in two ways. buildProgram shows each compile or link log
 * in a message box and returns the program even when it failed, leaving the check to
 * programLinked. buildProgramQuietly shows nothing and returns 0 on any failure. Both use
 * compiledShader and linkedProgram.
 */
#include "render/shader_program.h"

#include "platform/platform.h"

// The shader, compiled; `compiled` says whether it built.
static GLuint compiledShader(GLenum type, const char *source, bool *compiled) {
    const GlFunctions &gl = glFunctions;
    const GLuint id = gl.glCreateShader(type);
    gl.glShaderSource(id, 1, &source, nullptr);
    gl.glCompileShader(id);
    GLint status = 0;
    gl.glGetShaderiv(id, GL_COMPILE_STATUS, &status);
    *compiled = status != 0;
    return id;
}

static GLuint linkedProgram(GLuint vertex, GLuint fragment) {
    const GlFunctions &gl = glFunctions;
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    gl.glLinkProgram(program);
    return program;
}

// A shader that does not compile is reported and used all the same: start-up goes on, and the
// window opens without that part of its look.
GLuint compileShader(GLenum type, const char *source) {
    bool compiled = false;
    const GLuint id = compiledShader(type, source, &compiled);
    if (!compiled) {
        // Logs longer than 512 bytes are cut short. Starting the buffer empty keeps it a
        // terminated string if the driver writes nothing.
        char log[512] = "";
        glFunctions.glGetShaderInfoLog(id, sizeof log, nullptr, log);
        showMessageBox(nullptr, log, "Shader Compilation Error", messageBoxOk);
    }
    return id;
}

GLuint buildProgram(const char *vertexSource, const char *fragmentSource) {
    const GLuint vertex = compileShader(GL_VERTEX_SHADER, vertexSource);
    const GLuint fragment = compileShader(GL_FRAGMENT_SHADER, fragmentSource);
    const GLuint program = linkedProgram(vertex, fragment);
    // A shader that failed to compile also makes the link fail, so the user sees a second box.
    if (!programLinked(program)) {
        char log[512] = "";
        glFunctions.glGetProgramInfoLog(program, sizeof log, nullptr, log);
        showMessageBox(nullptr, log, "Shader Linking Error", messageBoxOk);
    }
    return program;
}

bool programLinked(GLuint program) {
    GLint status = 0;
    glFunctions.glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status != 0;
}

GLuint buildProgramQuietly(const char *vertexSource, const char *fragmentSource) {
    bool vertexCompiled = false, fragmentCompiled = false;
    const GLuint vertex = compiledShader(GL_VERTEX_SHADER, vertexSource, &vertexCompiled);
    const GLuint fragment = compiledShader(GL_FRAGMENT_SHADER, fragmentSource, &fragmentCompiled);
    // Linking is skipped when either shader failed.
    if (!vertexCompiled || !fragmentCompiled)
        return 0;
    const GLuint program = linkedProgram(vertex, fragment);
    // Returning 0 lets callers test for failure, since GL never names a program 0.
    return programLinked(program) ? program : 0;
}
