// Being written.
export const paths = {}
export async function looks() {}
