// A shared library without a plug-in root object.
extern "C" int notAPluginAnswer()
{
    return 42;
}
