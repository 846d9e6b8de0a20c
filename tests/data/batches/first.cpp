// Two sources of one folder, each with a file-local helper of one name: each
// builds alone, and together they must not (test whole_folder_detects_clash).
namespace {

int twice(int value)
{
    return 2 * value;
}

} // namespace

int first(int value)
{
    return twice(value);
}
