// The English catalogue: every ./en/<namespace>.js becomes the namespace of that name.
const files = import.meta.glob('./en/*.js', { eager: true })

export default Object.fromEntries(
  Object.entries(files).map(([path, mod]) => [path.slice(path.lastIndexOf('/') + 1, -'.js'.length), mod.default]),
)
