// The other of the two sources of first.cpp.
namespace {

int twice(int value)
{
    return 2 * value;
}

} // namespace

int second(int value)
{
    return twice(value);
}
